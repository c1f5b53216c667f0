#pragma once

#include <QString>

#include <vector>

// Where the sentences of a German text end, for the splitter to cut there:
// the sentence boundaries of ICU's rules for German, less those after an
// abbreviation ("Dr. Weber", "z. B.", "ca. 5 Kilometer", "Müller & Co. KG"),
// an initial ("S. 12", "Johann S. Bach") or an ordinal ("am 3. Oktober",
// "im 19. Jh.") and those before a word in lower case ("„Wohin?“ fragte
// er"), plus an ellipsis before a capital ("Er zögerte… Dann ging er.").
//
// Holds its own ICU break iterator for the time it runs, so any number of
// threads may each use one at once.
class GermanSentenceEnds {
public:
    explicit GermanSentenceEnds(const QString& text);

    // Whether a sentence ends at the run of white space [begin, end) of the
    // text, begin > 0: whether what stands before it ends a sentence and
    // what follows starts the next one. The white space at the text's end
    // always does.
    bool EndsSentence(qsizetype begin, qsizetype end) const;

private:
    // Whether a sentence end ICU found in the white space from runBegin to
    // runEnd is none.
    bool ContinuesSentence(qsizetype runBegin, qsizetype runEnd) const;
    // Whether the dotted words around the white space from runBegin to
    // runEnd are an abbreviation or a part of one.
    bool InAbbreviation(qsizetype runBegin, qsizetype runEnd) const;

    QString m_text;
    // ICU's sentence boundaries, in order.
    std::vector<qsizetype> m_icuEnds;
};
