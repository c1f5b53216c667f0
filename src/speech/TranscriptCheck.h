#pragma once

#include <QString>

// Compares the text sent to a speech service with the transcript of what it
// spoke, to notice a voice that answered, translated or left words out.
class TranscriptCheck {
public:
    TranscriptCheck() = delete;

    // True when both give the same words in the same order. Case,
    // punctuation (quotes such as „“ »«, dashes, apostrophes), symbols and
    // white space do not count; letters keep their accents and umlauts, so
    // "Bär" and "Bar" differ.
    static bool Matches(const QString& sent, const QString& transcript);

    // How far the transcript is from the text: the number of words left
    // out, added or replaced (compared as Matches compares them).
    static int Distance(const QString& sent, const QString& transcript);
    // Whether a distance is small enough to count as read word for word: at
    // most one word in fifty of the text, so a short text must match.
    static bool IsVerbatim(int distance, const QString& sent);

private:
    // The form both sides are compared in: the words, case-folded, joined by
    // single spaces.
    static QString Normalise(const QString& text);
};
