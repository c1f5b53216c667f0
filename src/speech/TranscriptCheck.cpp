#include "speech/TranscriptCheck.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <vector>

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

namespace {

QStringList words(const QString& normalised) {
    return normalised.isEmpty() ? QStringList() : normalised.split(QLatin1Char(' '));
}

} // namespace

int TranscriptCheck::Distance(const QString& sent, const QString& transcript) {
    const QStringList a = words(Normalise(sent));
    const QStringList b = words(Normalise(transcript));
    // Edit distance over words, one row at a time.
    std::vector<int> row(size_t(b.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[size_t(j)];
            const int replace = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[size_t(j)] = std::min({replace, above + 1, row[size_t(j - 1)] + 1});
            diagonal = above;
        }
    }
    return row.back();
}

bool TranscriptCheck::IsVerbatim(int distance, const QString& sent) {
    return qsizetype(distance) * 50 <= words(Normalise(sent)).size();
}
