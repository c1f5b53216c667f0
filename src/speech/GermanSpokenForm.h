#pragma once

#include <QString>
#include <QStringList>

// German text in the form a reading of it is compared in: the words as a
// voice says them, the same whether the text or the transcript writes
// "Dr." or "Doktor", "1990" or "neunzehnhundertneunzig".
//
// The words are case-folded (composed form first); punctuation and white
// space separate them and are dropped; letters keep their accents and
// umlauts. Then:
//  - numbers are digits: "2500" for "2500", "2.500", "2 500" (with a no-break
//    or thin space), "zweitausendfünfhundert" and "zweitausend fünfhundert";
//    "1000000" for "1.000.000", "eine Million" and "1 Mio."; years too
//    ("neunzehnhundertneunzig", "zweitausendundzwei");
//  - ordinals are digits and a dot, whatever their ending: "3." for "3. Tag",
//    "dritte", "dritten", "drittes"; a written "3." counts as an ordinal only
//    where German puts one (before a month or a lower-case word, after an
//    article: "am 3. Tag"), so "Er kam 1990. Dann" keeps a year;
//  - decimals keep their comma: "3,5" for "3,5" and "drei Komma fünf", "3,14"
//    also for "drei Komma eins vier"; an amount of money is said "3 euro 50";
//  - dates are "3. oktober 1990" ("3.10.1990", "dritten zehnten
//    neunzehnhundertneunzig"), times "14 uhr 30" ("14:30 Uhr", "14.30 Uhr");
//  - abbreviations are their words ("zum beispiel"), units after a number the
//    unit's word ("kilometer" for "km", "Kilometer", "Kilometern"), symbols
//    their words ("prozent", "euro", "und", "paragraf"), and a few words
//    with two spellings one of them ("circa" for "zirka").
// "ein", "eine", "einen" … are the number 1 only before a unit, "Uhr",
// "hundert" or "Millionen": elsewhere they are articles and stay as written.
class GermanSpokenForm {
public:
    GermanSpokenForm() = delete;

    static QStringList Words(const QString& text);
    // The words joined by single spaces.
    static QString Of(const QString& text);
};
