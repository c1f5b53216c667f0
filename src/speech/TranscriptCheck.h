#pragma once

#include <QString>

// Compares the text sent to a speech service with the transcript of what it
// spoke, to notice a voice that answered, translated or left words out.
//
// Both sides are compared in their German spoken form (GermanSpokenForm):
// the words as a voice says them, so that a transcript that spells out what
// the text abbreviates or writes in digits ("Doktor" for "Dr.",
// "neunzehnhundertneunzig" for "1990", "drei Komma fünf Prozent" for
// "3,5 %") reads the text word for word. Case, punctuation (quotes such as
// „“ »«, dashes, apostrophes) and white space do not count; letters keep
// their accents and umlauts, so "Bär" and "Bar" differ; words left out,
// added or said otherwise count, articles and numbers included.
class TranscriptCheck {
public:
    TranscriptCheck() = delete;

    // True when both give the same words in the same order.
    static bool Matches(const QString& sent, const QString& transcript);

    // How far the transcript is from the text: the number of words left
    // out, added or replaced (compared as Matches compares them).
    static int Distance(const QString& sent, const QString& transcript);
    // Whether a distance is small enough to count as read word for word: at
    // most one word in fifty of the text (its words as compared), so a short
    // text must match.
    static bool IsVerbatim(int distance, const QString& sent);
};
