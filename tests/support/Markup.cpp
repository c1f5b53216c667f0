#include "Markup.h"

RichText markup(const QString& source) {
    RichText text;
    CharFormat format;
    for (qsizetype i = 0; i < source.size(); ++i) {
        if (source.mid(i, 2) == QStringLiteral("**")) {
            format.bold = !format.bold;
            ++i;
            continue;
        }
        if (source[i] == u'_') {
            format.italic = !format.italic;
            continue;
        }
        text.append(source[i], format);
    }
    return text;
}
