#include "speech/GermanSentenceEnds.h"

#include <QSet>
#include <QStringList>
#include <QtDebug>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/udata.h>
#include <unicode/unistr.h>
#include <unicode/ures.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

namespace {

// ---- The lists behind the rules, all of them ----

// Abbreviations that never end a sentence, besides the 241 of ICU's
// standard sentence-break suppressions for German ("Dr.", "Nr.", "Hr.",
// "Fr.", "St.", "Co.", "vgl.", "Kap.", "Mio.", "Jan.", "z.B.", "u.a.",
// "v. Chr.", "D. h." ...; read from ICU's data below), which lacks these. A blank inside
// one stands for any white space or none ("d. h.", "d.h."). "usw.", "etc."
// and "Jh." are missing on purpose: before a capital they usually do end a
// sentence ("… Fotos usw. Dann kam er."), and before a word in lower case no
// sentence ends anyway.
const char16_t* const kMoreAbbreviations[] = {u"Prof.", u"ca.", u"bzw.", u"Abb.", u"d. h."};

// Words that often start a German sentence: articles, pronouns,
// conjunctions, adverbs, prepositions with their article, question words.
// After a number and a dot, any other capitalised word is a noun or a month
// ("am 3. Oktober", "am 3. Tag", "im 19. Jh."), which makes the number an
// ordinal; one of these starts the next sentence ("Er wurde 30. Dann ...").
// None of them can follow an ordinal.
const char16_t* const kSentenceStarts[] = {
    u"Der",    u"Die",    u"Das",       u"Den",      u"Dem",         u"Des",  u"Ein",
    u"Eine",   u"Einen",  u"Einem",     u"Einer",    u"Eines",       u"Kein", u"Keine",
    u"Dieser", u"Diese",  u"Dieses",    u"Alle",     u"Ich",         u"Du",   u"Er",
    u"Sie",    u"Es",     u"Wir",       u"Ihr",      u"Man",         u"Mein", u"Meine",
    u"Sein",   u"Seine",  u"Ihre",      u"Unser",    u"Unsere",      u"Und",  u"Aber",
    u"Oder",   u"Doch",   u"Denn",      u"Als",      u"Wenn",        u"Weil", u"Da",
    u"Dass",   u"Ob",     u"Obwohl",    u"Während",  u"Nachdem",     u"Dann", u"Danach",
    u"Darauf", u"Daher",  u"Deshalb",   u"Trotzdem", u"So",          u"Nun",  u"Jetzt",
    u"Heute",  u"Damals", u"Später",    u"Zuerst",   u"Schließlich", u"Auch", u"Noch",
    u"Nur",    u"Schon",  u"Plötzlich", u"Hier",     u"Dort",        u"Am",   u"Im",
    u"Zum",    u"Zur",    u"Beim",      u"Vom",      u"In",          u"An",   u"Auf",
    u"Mit",    u"Nach",   u"Von",       u"Bei",      u"Seit",        u"Wer",  u"Was",
    u"Wie",    u"Wo",     u"Wohin",     u"Wann",     u"Warum"};

// ---- Reading them ----

QString withoutWhiteSpace(QStringView s) {
    QString out;
    for (QChar c : s) {
        if (!c.isSpace())
            out += c;
    }
    return out;
}

// The abbreviations of ICU's standard sentence-break suppressions for German
// (CLDR's list, what "de@ss=standard" uses), read from ICU's data. ICU's own
// filter is not used: it suppresses a break after any word that merely ends
// in an entry, so "Die Uhr. Er" (as "r."), "Er kam. Er" (as "am.") and
// "Er blieb. Er" (as "b.") would end no sentence.
QStringList icuAbbreviations() {
    UErrorCode status = U_ZERO_ERROR;
    icu::LocalUResourceBundlePointer data(
        ures_open(U_ICUDATA_NAME U_TREE_SEPARATOR_STRING "brkitr", "de", &status));
    icu::LocalUResourceBundlePointer exceptions(
        ures_getByKey(data.getAlias(), "exceptions", nullptr, &status));
    icu::LocalUResourceBundlePointer sentenceBreak(
        ures_getByKey(exceptions.getAlias(), "SentenceBreak", nullptr, &status));
    QStringList list;
    const int32_t count = U_SUCCESS(status) ? ures_getSize(sentenceBreak.getAlias()) : 0;
    for (int32_t i = 0; i < count && U_SUCCESS(status); ++i) {
        int32_t length = 0;
        const UChar* entry = ures_getStringByIndex(sentenceBreak.getAlias(), i, &length, &status);
        if (U_SUCCESS(status))
            list << QString::fromUtf16(entry, length);
    }
    if (U_FAILURE(status) || list.isEmpty())
        qWarning("ICU's German abbreviations could not be read: %s", u_errorName(status));
    return list;
}

struct Abbreviations {
    // Every abbreviation without its white space ("z.B." for "z. B.").
    QSet<QString> written;
    // The most dotted words one of them spans.
    int maxWords = 1;
};

const Abbreviations& abbreviations() {
    static const Abbreviations list = [] {
        Abbreviations a;
        QStringList all = icuAbbreviations();
        for (const char16_t* more : kMoreAbbreviations)
            all << QString::fromUtf16(more);
        for (const QString& entry : all) {
            a.written.insert(withoutWhiteSpace(entry));
            a.maxWords = std::max(a.maxWords, int(entry.count(u'.')));
        }
        return a;
    }();
    return list;
}

bool isSentenceStart(QStringView word) {
    static const QSet<QString> starts = [] {
        QSet<QString> s;
        for (const char16_t* start : kSentenceStarts)
            s.insert(QString::fromUtf16(start));
        return s;
    }();
    qsizetype letters = 0;
    while (letters < word.size() && word[letters].isLetter())
        ++letters;
    return starts.contains(word.left(letters).toString());
}

// ---- Words around a run of white space ----

// The word (run of non-white space) that ends at end.
QStringView wordEndingAt(const QString& text, qsizetype end) {
    qsizetype begin = end;
    while (begin > 0 && !text[begin - 1].isSpace())
        --begin;
    return QStringView(text).sliced(begin, end - begin);
}

// The word (run of non-white space) that begins at begin.
QStringView wordStartingAt(const QString& text, qsizetype begin) {
    qsizetype end = begin;
    while (end < text.size() && !text[end].isSpace())
        ++end;
    return QStringView(text).sliced(begin, end - begin);
}

// word without the quotes, brackets and dashes before it ("(vgl." → "vgl.").
QStringView withoutOpeners(QStringView word) {
    while (!word.isEmpty() && !word.front().isLetterOrNumber())
        word = word.sliced(1);
    return word;
}

// word without the commas, quotes and brackets after its last dot.
QStringView toLastDot(QStringView word) {
    const qsizetype dot = word.lastIndexOf(u'.');
    return dot < 0 ? QStringView() : word.first(dot + 1);
}

// A single capital and a dot: an initial ("Johann S. Bach"), or "S." for a
// page.
bool isInitial(QStringView word) {
    return word.size() == 2 && word[0].isUpper() && word[1] == u'.';
}

// A number and a dot, or a date in numbers ("3.", "19.", "3.10.").
bool isNumberWithDot(QStringView word) {
    if (word.size() < 2 || !word[0].isDigit() || !word.endsWith(u'.'))
        return false;
    for (qsizetype i = 1; i + 1 < word.size(); ++i) {
        if (!word[i].isDigit() && !(word[i] == u'.' && word[i + 1].isDigit()))
            return false;
    }
    return true;
}

bool isClose(char16_t c) {
    return u_getIntPropertyValue(c, UCHAR_SENTENCE_BREAK) == U_SB_CLOSE;
}

// Where ICU always ends a sentence, and no rule looks past.
bool isParagraphSeparator(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

} // namespace

struct GermanSentenceEnds::Iterator {
    std::unique_ptr<icu::BreakIterator> sentences;
};

GermanSentenceEnds::GermanSentenceEnds(const QString& text) : m_text(text) {
    m_lastRun = m_text.size();
    while (m_lastRun > 0 && m_text[m_lastRun - 1].isSpace())
        --m_lastRun;
}

GermanSentenceEnds::~GermanSentenceEnds() = default;

bool GermanSentenceEnds::EndsSentenceAt(qsizetype blank) {
    if (blank < 0 || blank >= m_text.size())
        return false;
    if (blank >= m_lastRun) // the text's last sentence ends with it
        return m_lastRun > 0;
    if (m_decided.empty()) {
        m_decided.assign(size_t(m_text.size()), false);
        m_ends.assign(size_t(m_text.size()), false);
    }
    if (!m_decided[size_t(blank)])
        DecideParagraph(blank);
    return m_ends[size_t(blank)];
}

void GermanSentenceEnds::DecideParagraph(qsizetype at) {
    qsizetype begin = at;
    while (begin > 0 && !isParagraphSeparator(m_text[begin - 1].unicode()))
        --begin;
    qsizetype end = at;
    while (end < m_text.size() && !isParagraphSeparator(m_text[end].unicode()))
        ++end;
    if (end < m_text.size())
        end += m_text[end] == u'\r' && end + 1 < m_text.size() && m_text[end + 1] == u'\n' ? 2 : 1;
    std::fill(m_decided.begin() + begin, m_decided.begin() + end, true);

    if (!m_iterator) {
        m_iterator = std::make_unique<Iterator>();
        UErrorCode status = U_ZERO_ERROR;
        m_iterator->sentences.reset(
            icu::BreakIterator::createSentenceInstance(icu::Locale::getGerman(), status));
        if (U_FAILURE(status)) {
            qWarning("ICU's sentence rules could not be loaded: %s", u_errorName(status));
            m_iterator->sentences.reset();
        }
    }
    if (icu::BreakIterator* sentences = m_iterator->sentences.get()) {
        // The paragraph as it stands in the text, no copy; the iterator keeps
        // a shallow clone of it, which lives no longer than the text.
        UErrorCode status = U_ZERO_ERROR;
        icu::LocalUTextPointer paragraph(
            utext_openUChars(nullptr, reinterpret_cast<const UChar*>(m_text.constData() + begin),
                             end - begin, &status));
        sentences->setText(paragraph.getAlias(), status);
        for (int32_t boundary = U_SUCCESS(status) ? sentences->next() : icu::BreakIterator::DONE;
             boundary != icu::BreakIterator::DONE; boundary = sentences->next())
            Decide(begin + boundary);
    }
    AddEllipses(begin, end);
}

void GermanSentenceEnds::Decide(qsizetype runEnd) {
    // ICU's boundary comes after the white space that follows a sentence,
    // no-break spaces included.
    qsizetype runBegin = runEnd;
    while (runBegin > 0 && m_text[runBegin - 1].isSpace())
        --runBegin;
    if (runBegin > 0 && runBegin < runEnd && runEnd < m_text.size() &&
        !ContinuesSentence(runBegin, runEnd))
        Mark(runBegin, runEnd);
}

void GermanSentenceEnds::AddEllipses(qsizetype begin, qsizetype end) {
    const QStringView paragraph = QStringView(m_text).first(end);
    for (qsizetype i = paragraph.indexOf(u'…', begin); i >= 0; i = paragraph.indexOf(u'…', i + 1)) {
        qsizetype runBegin = i + 1;
        while (runBegin < m_text.size() && isClose(m_text[runBegin].unicode()))
            ++runBegin;
        qsizetype runEnd = runBegin;
        while (runEnd < m_text.size() && m_text[runEnd].isSpace() &&
               !isParagraphSeparator(m_text[runEnd].unicode()))
            ++runEnd;
        // Before a line end the paragraph ends anyway.
        if (runEnd == runBegin || runEnd == m_text.size() ||
            isParagraphSeparator(m_text[runEnd].unicode()))
            continue;
        const QStringView next = withoutOpeners(wordStartingAt(m_text, runEnd));
        if (!next.isEmpty() && next.front().isUpper())
            Mark(runBegin, runEnd);
    }
}

void GermanSentenceEnds::Mark(qsizetype runBegin, qsizetype runEnd) {
    std::fill(m_ends.begin() + runBegin, m_ends.begin() + runEnd, true);
}

bool GermanSentenceEnds::ContinuesSentence(qsizetype runBegin, qsizetype runEnd) const {
    // No German sentence starts in lower case: „Wohin?“ fragte er.
    const QStringView next = withoutOpeners(wordStartingAt(m_text, runEnd));
    if (!next.isEmpty() && next.front().isLower())
        return true;
    // After '!', '?' or a closing quote the sentence ends.
    if (m_text[runBegin - 1] != u'.')
        return false;
    const QStringView word = withoutOpeners(wordEndingAt(m_text, runBegin));
    if (isInitial(word))
        return true;
    if (isNumberWithDot(word))
        return !next.isEmpty() && next.front().isUpper() && !isSentenceStart(next);
    return InAbbreviation(runBegin, runEnd);
}

bool GermanSentenceEnds::InAbbreviation(qsizetype runBegin, qsizetype runEnd) const {
    const Abbreviations& list = abbreviations();
    // The dotted words before the white space, nearest first, and after it.
    std::vector<QStringView> before;
    for (qsizetype end = runBegin; end > 0 && int(before.size()) < list.maxWords;) {
        const QStringView word = wordEndingAt(m_text, end);
        if (!word.endsWith(u'.'))
            break;
        before.push_back(word);
        end -= word.size();
        while (end > 0 && m_text[end - 1].isSpace())
            --end;
    }
    std::vector<QStringView> after;
    for (qsizetype begin = runEnd; begin < m_text.size() && int(after.size()) < list.maxWords;) {
        const QStringView word = wordStartingAt(m_text, begin);
        const QStringView dotted = toLastDot(word);
        if (dotted.isEmpty())
            break;
        after.push_back(dotted);
        if (dotted.size() != word.size())
            break; // a comma or a bracket ends it
        begin += word.size();
        while (begin < m_text.size() && m_text[begin].isSpace())
            ++begin;
    }
    // The white space ends an abbreviation ("Dr. |Weber") or lies inside one
    // ("v. |Chr."): some of the words before it, and maybe some after, are
    // one.
    for (size_t count = 1; count <= before.size(); ++count) {
        QString written = withoutOpeners(before[count - 1]).toString();
        for (size_t i = count - 1; i-- > 0;)
            written += before[i];
        for (size_t j = 0;; ++j) {
            if (list.written.contains(written))
                return true;
            if (j == after.size() || int(count + j) >= list.maxWords)
                break;
            written += after[j];
        }
    }
    return false;
}
