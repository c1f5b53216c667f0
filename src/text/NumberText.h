#pragma once

#include <QByteArrayView>
#include <QString>

// Numbers as the documents and the list show them: always with '.' as the
// decimal point, whatever the user's locale.
class NumberText {
public:
    // printf("%.*f") with '.'.
    static QString Fixed(double value, int decimals);
    // strtod in the C locale on the longest numeric prefix after leading
    // white space; 0 when there is none. consumed (if given) receives the
    // number of characters used, 0 when nothing was read.
    static double ParseLeading(const QString& text, int* consumed = nullptr);
    // The same on single-byte text.
    static double ParseLeading(QByteArrayView text, int* consumed = nullptr);
};
