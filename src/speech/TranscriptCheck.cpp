#include "speech/TranscriptCheck.h"

#include <QList>

QString TranscriptCheck::Normalise(const QString& text) {
    // Composed form first, so a decomposed "ü" (u + combining diaeresis) and
    // a composed one compare equal.
    const QString folded = text.normalized(QString::NormalizationForm_C).toCaseFolded();
    QString out;
    out.reserve(folded.size());
    bool gap = false;
    for (const char32_t c : folded.toUcs4()) {
        // Marks stay with their letter; everything else that is neither a
        // letter nor a digit separates words.
        const bool wordChar = QChar::isLetterOrNumber(c) || QChar::isMark(c);
        if (!wordChar) {
            gap = true;
            continue;
        }
        if (gap && !out.isEmpty())
            out += QLatin1Char(' ');
        gap = false;
        if (QChar::requiresSurrogates(c)) {
            out += QChar(QChar::highSurrogate(c));
            out += QChar(QChar::lowSurrogate(c));
        } else {
            out += QChar(char16_t(c));
        }
    }
    return out;
}

bool TranscriptCheck::Matches(const QString& sent, const QString& transcript) {
    return Normalise(sent) == Normalise(transcript);
}
