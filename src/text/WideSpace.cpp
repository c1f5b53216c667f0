#include "text/WideSpace.h"

bool WideSpace::IsSpace(QChar ch) {
    const char16_t c = ch.unicode();
    if (c == u' ' || (c >= 0x09 && c <= 0x0D))
        return true;
    // Unicode spaces that iswspace accepts; the no-break spaces are not white
    // space there, so a title never loses a deliberate no-break space.
    switch (c) {
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x205F:
    case 0x3000:
    case 0x0085:
        return true;
    default:
        return (c >= 0x2000 && c <= 0x2006) || (c >= 0x2008 && c <= 0x200A);
    }
}

QString WideSpace::Trim(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && IsSpace(text[start]))
        ++start;
    while (end > start && IsSpace(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

bool WideSpace::IsInvisible(QChar ch) {
    switch (ch.unicode()) {
    case 0x200B:
    case 0x200C:
    case 0x200D:
    case 0x2060:
    case 0xFEFF:
    case 0x00AD:
        return true;
    default:
        return false;
    }
}

bool WideSpace::IsBlank(QStringView text) {
    for (const QChar ch : text) {
        if (!IsSpace(ch) && !ch.isSpace() && !IsInvisible(ch))
            return false;
    }
    return true;
}
