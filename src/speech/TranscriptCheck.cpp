#include "speech/TranscriptCheck.h"

#include "speech/GermanSpokenForm.h"

#include <QStringList>

#include <algorithm>
#include <vector>

bool TranscriptCheck::Matches(const QString& sent, const QString& transcript) {
    return GermanSpokenForm::Words(sent) == GermanSpokenForm::Words(transcript);
}

int TranscriptCheck::Distance(const QString& sent, const QString& transcript) {
    const QStringList a = GermanSpokenForm::Words(sent);
    const QStringList b = GermanSpokenForm::Words(transcript);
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
    return qsizetype(distance) * 50 <= GermanSpokenForm::Words(sent).size();
}
