#include "speech/TextSplitter.h"

#include "speech/GermanSentenceEnds.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

namespace {

// Where a part may end, worst first: in a blank right after a dot that ends
// no sentence ("Dr. |Weber", "z. |B.", where an engine would hear a full
// stop), in any other blank, after a comma, after a stronger mark of a
// clause, at a sentence's end, at a paragraph's end.
enum Level {
    // Not weighed yet: a gap of the German splitter is weighed only where a
    // window holds no paragraph end, so that sentence ends are looked for
    // only there.
    kUndecided = -1,
    kAfterDot = 0,
    kBlank = 1,
    kComma = 2,
    kClause = 3,
    kSentence = 4,
    kParagraph = 5
};

// A run of white space a part may end in (or after).
struct Gap {
    qsizetype begin;
    qsizetype end;
    Level level;
};

// How far past a hard cut the grapheme rules need to look (a mark or a
// modifier right after it, a surrogate pair included).
constexpr qsizetype kGraphemeLookahead = 8;

// White space a part may end in. No-break spaces hold words together
// ("z. B.", "10 000"), so they are no place for a cut.
bool isBreakSpace(char16_t c) {
    if (c > u' ' && c < 0x7F) // most of any text, decided at once
        return false;
    if (c == 0x00A0 || c == 0x2007 || c == 0x202F)
        return false;
    return QChar::isSpace(c);
}

bool isLineEnd(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

bool isSentenceEnd(char16_t c) {
    return c == u'.' || c == u'!' || c == u'?' || c == 0x2026; // …
}

// Closing quotes and brackets that may stand between a sentence's end and
// the white space after it: „…“, ‚…‘, »…«, «…», "…", '…', (…), […].
bool isCloser(char16_t c) {
    switch (c) {
    case u'"':
    case u'\'':
    case u')':
    case u']':
    case 0x2018: // ‘
    case 0x2019: // ’
    case 0x201C: // “
    case 0x201D: // ”
    case 0x00AB: // «
    case 0x00BB: // »
    case 0x2039: // ‹
    case 0x203A: // ›
        return true;
    default:
        return false;
    }
}

// The last character before gapBegin that is not a closing quote or
// bracket, or -1.
qsizetype beforeClosers(const QString& text, qsizetype gapBegin) {
    qsizetype k = gapBegin - 1;
    while (k >= 0 && isCloser(text[k].unicode()))
        --k;
    return k;
}

// The sentence ends of files tagged before the German rules: any dot, '!',
// '?' or '…' (closers allowed) before white space.
bool endsSentenceVersion1(const QString& text, qsizetype gapBegin) {
    const qsizetype k = beforeClosers(text, gapBegin);
    return k >= 0 && isSentenceEnd(text[k].unicode());
}

// What the mark before a gap that ends no sentence is worth: a '!', '?',
// '…' or a dot in quotes there (speech going on: „Wohin?“ fragte er), a
// semicolon, a colon or a dash ends a clause; a comma ends a weaker one; a
// bare dot ("Dr.", "am 3.") is worse than no mark.
Level clauseLevel(const QString& text, qsizetype gapBegin) {
    const qsizetype k = beforeClosers(text, gapBegin);
    if (k < 0)
        return kBlank;
    switch (text[k].unicode()) {
    case u'.':
        return k + 1 == gapBegin ? kAfterDot : kClause;
    case u'!':
    case u'?':
    case 0x2026: // …
    case u';':
    case u':':
    case 0x2013: // –
    case 0x2014: // —
        return kClause;
    case u',':
        return kComma;
    default:
        return kBlank;
    }
}

// Every run of white space that does not start the text, in order, with the
// level levelOf(begin, end, holdsLineEnd) gives it.
template <typename LevelOf> std::vector<Gap> findGaps(const QString& text, const LevelOf& levelOf) {
    std::vector<Gap> gaps;
    const qsizetype n = text.size();
    gaps.reserve(size_t(n / 6)); // about one a word in German prose
    qsizetype i = 0;
    while (i < n) {
        if (!isBreakSpace(text[i].unicode())) {
            ++i;
            continue;
        }
        const qsizetype begin = i;
        bool lineEnd = false;
        while (i < n && isBreakSpace(text[i].unicode())) {
            lineEnd = lineEnd || isLineEnd(text[i].unicode());
            ++i;
        }
        if (begin == 0)
            continue; // a cut there would leave a part of white space only
        gaps.push_back({begin, i, levelOf(begin, i, lineEnd)});
    }
    return gaps;
}

// The index count code points after from, or the text's end.
qsizetype advanceCodePoints(const QString& text, qsizetype from, qsizetype count) {
    const qsizetype n = text.size();
    qsizetype i = from;
    for (qsizetype k = 0; k < count && i < n; ++k) {
        if (text[i].isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate())
            i += 2;
        else
            ++i;
    }
    return i;
}

// A cut in the middle of a word: at the last grapheme cluster boundary in
// (start, windowEnd], or at windowEnd (a code point boundary) when a single
// cluster fills the whole window.
qsizetype hardCut(const QString& text, qsizetype start, qsizetype windowEnd) {
    const qsizetype stop = std::min(text.size(), windowEnd + kGraphemeLookahead);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData() + start,
                               stop - start);
    finder.setPosition(windowEnd - start);
    if (finder.isAtBoundary())
        return windowEnd;
    const qsizetype previous = finder.toPreviousBoundary();
    return previous > 0 ? start + previous : windowEnd;
}

bool isBlank(const QString& s) {
    return std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c.isSpace(); });
}

// Attaches parts of white space only to their neighbours.
QStringList mergeBlankParts(const QStringList& parts) {
    QStringList merged;
    QString leading;
    for (const QString& part : parts) {
        if (!isBlank(part)) {
            merged << leading + part;
            leading.clear();
        } else if (merged.isEmpty()) {
            leading += part;
        } else {
            merged.last() += part;
        }
    }
    if (merged.isEmpty())
        merged << leading;
    return merged;
}

bool fitsWhole(const QString& text, int limit) {
    return limit < 1 || advanceCodePoints(text, 0, limit) == text.size();
}

// The last gap in gaps [first, end) of the best level, its undecided gaps
// given the level decide(gap) says (only where no paragraph ends, and only
// as far back as needed); end when there is no gap.
template <typename Decide>
size_t bestGap(std::vector<Gap>& gaps, size_t first, size_t end, const Decide& decide) {
    for (size_t k = end; k-- > first;) {
        if (gaps[k].level == kParagraph)
            return k;
    }
    size_t best = end;
    for (size_t k = end; k-- > first;) {
        Gap& gap = gaps[k];
        if (gap.level == kUndecided)
            gap.level = decide(gap);
        if (best == end || gap.level > gaps[best].level)
            best = k;
        if (gap.level == kSentence)
            break; // nothing earlier beats it
    }
    return best;
}

// Cuts text into parts of at most limit code points, each at the last gap of
// the best level within its window, else hard.
template <typename Decide>
QStringList cutAtGaps(const QString& text, int limit, std::vector<Gap>& gaps,
                      const Decide& decide) {
    // Without surrogate pairs a window is limit UTF-16 units long.
    const bool oneUnitEach =
        std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSurrogate(); });
    QStringList parts;
    qsizetype start = 0;
    size_t firstGap = 0;
    for (;;) {
        const qsizetype windowEnd = oneUnitEach ? std::min(text.size(), start + limit)
                                                : advanceCodePoints(text, start, limit);
        if (windowEnd == text.size()) {
            parts << text.mid(start);
            break;
        }
        // A gap that begins at or before start holds the white space the
        // part would start with; only the gaps after some text count.
        while (firstGap < gaps.size() && gaps[firstGap].begin <= start)
            ++firstGap;
        size_t endGap = firstGap;
        while (endGap < gaps.size() && gaps[endGap].begin <= windowEnd)
            ++endGap;
        const size_t best = bestGap(gaps, firstGap, endGap, decide);
        const qsizetype cut =
            best < endGap ? std::min(gaps[best].end, windowEnd) : hardCut(text, start, windowEnd);
        parts << text.mid(start, cut - start);
        start = cut;
    }
    return mergeBlankParts(parts);
}

} // namespace

QStringList TextSplitter::Split(const QString& text, int limit) {
    if (fitsWhole(text, limit))
        return {text};
    std::vector<Gap> gaps = findGaps(
        text, [](qsizetype, qsizetype, bool lineEnd) { return lineEnd ? kParagraph : kUndecided; });
    GermanSentenceEnds sentences(text);
    return cutAtGaps(text, limit, gaps, [&](const Gap& gap) {
        return sentences.EndsSentenceAt(gap.begin) ? kSentence : clauseLevel(text, gap.begin);
    });
}

QStringList TextSplitter::SplitLikeVersion1(const QString& text, int limit) {
    if (fitsWhole(text, limit))
        return {text};
    const auto levelOf = [&text](qsizetype begin, qsizetype, bool lineEnd) {
        return lineEnd ? kParagraph : endsSentenceVersion1(text, begin) ? kSentence : kBlank;
    };
    std::vector<Gap> gaps = findGaps(text, levelOf);
    return cutAtGaps(text, limit, gaps, [](const Gap& gap) { return gap.level; });
}
