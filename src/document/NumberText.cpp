#include "document/NumberText.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include <locale.h>

namespace {

locale_t cLocale() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

QString NumberText::Fixed(double value, int decimals) {
    char buffer[64];
    const locale_t old = uselocale(cLocale());
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    uselocale(old);
    return QString::fromLatin1(buffer);
}

double NumberText::ParseLeading(const QString& text, int* consumed) {
    // Only ASCII can be part of a number; stop at the first other character
    // so that the byte offsets below are character offsets too.
    QByteArray ascii;
    ascii.reserve(text.size());
    for (QChar ch : text) {
        if (ch.unicode() >= 0x80 || ch.unicode() == 0)
            break;
        ascii.append(static_cast<char>(ch.unicode()));
    }
    const char* begin = ascii.constData();
    char* end = nullptr;
    const double value = strtod_l(begin, &end, cLocale());
    if (consumed)
        *consumed = static_cast<int>(end - begin);
    return end == begin ? 0.0 : value;
}
