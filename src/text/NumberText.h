#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// Numbers as the documents and the list show them: always with '.' as the
// decimal point, whatever the user's locale (Fixed, ParseLeading); and as
// the program's own German texts show them ("1,5 s", "149.949 Zeichen"),
// whatever the user's locale too (German, GermanCount).
class NumberText {
public:
    // printf("%.*f") with '.'.
    static QString Fixed(double value, int decimals);
    // With decimals places after a decimal comma and a dot between thousands:
    // "0,04", "-16,0", "1.234,5".
    static QString German(double value, int decimals);
    // A count with a dot between thousands: "149.949".
    static QString GermanCount(qint64 count);
    // strtod in the C locale on the longest numeric prefix after leading
    // white space; 0 when there is none. consumed (if given) receives the
    // number of characters used, 0 when nothing was read.
    static double ParseLeading(const QString& text, int* consumed = nullptr);
    // The same on single-byte text.
    static double ParseLeading(QByteArrayView text, int* consumed = nullptr);
};
