#pragma once

#include <QString>

// White space as the C library's iswspace sees it in a UTF-8 locale, so that
// titles, voices and texts are trimmed the same way everywhere.
class WideSpace {
public:
    static bool IsSpace(QChar ch);
    static QString Trim(const QString& text);
    // True when text holds nothing but white space in Unicode's wider sense,
    // the no-break spaces (U+00A0, U+2007, U+202F) included: such a text
    // says nothing, although Trim() keeps a no-break space in it.
    static bool IsBlank(QStringView text);
};
