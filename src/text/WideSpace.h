#pragma once

#include <QString>

// White space as the C library's iswspace sees it in a UTF-8 locale, so that
// titles, voices and texts are trimmed the same way everywhere.
class WideSpace {
public:
    static bool IsSpace(QChar ch);
    static QString Trim(const QString& text);
    // Characters that take no room and show nothing: the zero-width space,
    // non-joiner and joiner (U+200B to U+200D), the word joiner (U+2060),
    // the byte order mark (U+FEFF) and the soft hyphen (U+00AD).
    static bool IsInvisible(QChar ch);
    // True when text holds nothing but white space in Unicode's wider sense,
    // the no-break spaces (U+00A0, U+2007, U+202F) included, and invisible
    // characters: such a text says nothing, although Trim() keeps a no-break
    // space or a zero-width character in it.
    static bool IsBlank(QStringView text);
};
