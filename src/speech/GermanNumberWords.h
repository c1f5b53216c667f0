#pragma once

#include <QStringView>

#include <optional>

// German number words as one word holds them: the cardinals from "null" to
// "neunhundertneunundneunzigtausendneunhundertneunundneunzig" (with or
// without "ein" before "hundert" and "tausend", with or without "und" after
// them, years as "neunzehnhundertneunzig") and their ordinals with any
// ending ("dritte", "dritten", "drittes", "hundertstem"). "ein" alone and
// "million" are not read here: whether "ein" is a number and what a
// million multiplies depend on the words around them.
class GermanNumberWords {
public:
    GermanNumberWords() = delete;

    struct Reading {
        qint64 value = 0;
        // A smaller number written apart may still add to this one:
        // "neunzehnhundert" leaves 100 open ("neunzehnhundert neunzig"),
        // "zweitausend" 1000; 0 when the word ends in a unit or a ten.
        qint64 open = 0;
        bool ordinal = false;
    };

    // The number a case-folded word says, if it says one.
    static std::optional<Reading> Read(QStringView word);
};
