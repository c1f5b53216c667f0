#pragma once

#include <QString>

#include <memory>
#include <vector>

// Where the sentences of a German text end, for the splitter to cut there:
// the sentence boundaries of ICU's rules for German, less those after an
// abbreviation ("Dr. Weber", "z. B.", "ca. 5 Kilometer", "Müller & Co. KG"),
// an initial ("S. 12", "Johann S. Bach") or an ordinal ("am 3. Oktober",
// "im 19. Jh.") and those before a word in lower case ("„Wohin?“ fragte
// er"), plus an ellipsis before a capital ("Er zögerte… Dann ging er.").
//
// Looks at a paragraph (up to ICU's paragraph separators, where ICU always
// breaks, so that its boundaries there are those of the whole text) only
// when first asked about white space in it: a text whose parts end at
// paragraph ends costs no sentence search. Holds its own ICU break iterator,
// so any number of threads may each use one at once.
class GermanSentenceEnds {
public:
    explicit GermanSentenceEnds(const QString& text);
    ~GermanSentenceEnds();

    // Whether the white space at index blank of the text ends a sentence:
    // what stands before the run of white space it belongs to ends one and
    // what follows starts the next. The white space at the text's end always
    // does; white space at its start never.
    bool EndsSentenceAt(qsizetype blank);

private:
    // Finds the sentence ends of the paragraph that holds index at.
    void DecideParagraph(qsizetype at);
    // Marks the run of white space that ends at runEnd (an ICU boundary) as
    // a sentence end, unless the rules say otherwise.
    void Decide(qsizetype runEnd);
    // Marks the white space after each ellipsis before a capital in [begin,
    // end).
    void AddEllipses(qsizetype begin, qsizetype end);
    void Mark(qsizetype runBegin, qsizetype runEnd);
    // Whether a sentence end ICU found in the white space from runBegin to
    // runEnd is none.
    bool ContinuesSentence(qsizetype runBegin, qsizetype runEnd) const;
    // Whether the dotted words around the white space from runBegin to
    // runEnd are an abbreviation or a part of one.
    bool InAbbreviation(qsizetype runBegin, qsizetype runEnd) const;

    // ICU's sentence break iterator, made when first needed.
    struct Iterator;

    QString m_text;
    std::unique_ptr<Iterator> m_iterator;
    // Where the white space at the text's end begins.
    qsizetype m_lastRun = 0;
    // For every index of the text, whether its paragraph was looked at, and
    // whether it is white space that ends a sentence.
    std::vector<bool> m_decided;
    std::vector<bool> m_ends;
};
