#include "text/NumberText.h"

#include <QLocale>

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

QString NumberText::German(double value, int decimals) {
    return QLocale(QLocale::German, QLocale::Germany).toString(value, 'f', decimals);
}

QString NumberText::GermanCount(qint64 count) {
    return QLocale(QLocale::German, QLocale::Germany).toString(count);
}

double NumberText::ParseLeading(const QString& text, int* consumed) {
    // Only ASCII can be part of a number; stop at the first other character
    // so that the byte offsets of the number are character offsets too.
    QByteArray ascii;
    ascii.reserve(text.size());
    for (QChar ch : text) {
        if (ch.unicode() >= 0x80)
            break;
        ascii.append(static_cast<char>(ch.unicode()));
    }
    return ParseLeading(QByteArrayView(ascii), consumed);
}

double NumberText::ParseLeading(QByteArrayView text, int* consumed) {
    // strtod needs a terminated string; a zero byte ends the number anyway.
    qsizetype length = 0;
    while (length < text.size() && text[length] != '\0')
        ++length;
    const QByteArray terminated(text.data(), length);
    const char* begin = terminated.constData();
    char* end = nullptr;
    const double value = strtod_l(begin, &end, cLocale());
    if (consumed)
        *consumed = static_cast<int>(end - begin);
    return end == begin ? 0.0 : value;
}
