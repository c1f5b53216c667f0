#pragma once

#include <QString>

// White space as the C library's iswspace sees it in a UTF-8 locale, so that
// titles, voices and texts are trimmed the same way everywhere.
class WideSpace {
public:
    static bool IsSpace(QChar ch);
    static QString Trim(const QString& text);
};
