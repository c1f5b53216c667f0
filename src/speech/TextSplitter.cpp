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

namespace {

// ---- Cuts chosen by content ----

// How many UTF-16 units before a sentence end its rank hashes: about the
// last three words, so that a word changed earlier in the sentence leaves
// the rank alone, and enough that different sentences rarely share one.
constexpr qsizetype kRankWindow = 24;

// A hash of the text just before gapBegin: FNV-1a over its UTF-16 units,
// mixed so that its high bits are as good as its low ones. Fixed here
// rather than Qt's qHash, whose seed and algorithm may change: the cuts,
// and with them the parts a cache keeps, must stay the same from one run
// and one version of the program to the next.
quint64 rankHash(const QString& text, qsizetype gapBegin) {
    quint64 h = 0xcbf29ce484222325ULL;
    for (qsizetype i = std::max<qsizetype>(0, gapBegin - kRankWindow); i < gapBegin; ++i) {
        h ^= text[i].unicode();
        h *= 0x100000001b3ULL;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb3fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// A place a stable part may end: after the white space of a sentence or
// paragraph end, or the text's start or end.
struct CutPoint {
    qsizetype at;        // UTF-16 index the next part starts at
    qsizetype codePoint; // the same in code points
    bool paragraph;      // a paragraph end outranks a sentence end
    quint64 hash;
};

bool outranks(const CutPoint& a, const CutPoint& b) {
    return a.paragraph != b.paragraph ? a.paragraph : a.hash > b.hash;
}

// The text's start, every sentence and paragraph end inside it (the gaps'
// levels decided), and the text's end, with their offsets in code points.
std::vector<CutPoint> cutPoints(const QString& text, const std::vector<Gap>& gaps) {
    std::vector<CutPoint> points;
    points.push_back({0, 0, false, 0});
    qsizetype at = 0;
    qsizetype codePoint = 0;
    const auto countTo = [&](qsizetype to) {
        for (; at < to; ++at) {
            if (!(text[at].isLowSurrogate() && at > 0 && text[at - 1].isHighSurrogate()))
                ++codePoint;
        }
    };
    for (const Gap& gap : gaps) {
        if (gap.level < kSentence || gap.end >= text.size())
            continue;
        countTo(gap.end);
        points.push_back({gap.end, codePoint, gap.level == kParagraph, rankHash(text, gap.begin)});
    }
    countTo(text.size());
    points.push_back({text.size(), codePoint, false, 0});
    return points;
}

// Which of points stay cuts (the text's start and end always do): every
// sentence and paragraph end starts as one, and they are taken away one by
// one, lowest rank first, wherever the two parts beside one fit in limit
// code points together. So a cut stays exactly where taking it away would
// make a part too long when its turn came, which depends on the ranks and
// lengths around it only: an edit changes what is decided near it, and
// beyond the next cuts of higher rank on either side nothing changes.
std::vector<bool> keptCuts(const std::vector<CutPoint>& points, qsizetype limit) {
    const size_t count = points.size();
    std::vector<size_t> previous(count), next(count);
    for (size_t k = 0; k < count; ++k) {
        previous[k] = k == 0 ? 0 : k - 1;
        next[k] = k + 1 == count ? k : k + 1;
    }
    std::vector<size_t> order;
    order.reserve(count);
    for (size_t k = 1; k + 1 < count; ++k)
        order.push_back(k);
    // Ties (sentences that end in the same words) go in the text's order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return outranks(points[b], points[a]); });
    std::vector<bool> kept(count, true);
    for (const size_t k : order) {
        if (points[next[k]].codePoint - points[previous[k]].codePoint > limit)
            continue;
        kept[k] = false;
        next[previous[k]] = next[k];
        previous[next[k]] = previous[k];
    }
    return kept;
}

// Cuts text[begin, end), which holds no sentence end, into parts of at most
// limit code points as Split cuts a sentence longer than the limit: each at
// the last gap of the best level within its window, else hard.
void cutLikeSplit(const QString& text, qsizetype begin, qsizetype end, int limit,
                  const std::vector<Gap>& gaps, QStringList& parts) {
    auto gap = std::lower_bound(gaps.begin(), gaps.end(), begin,
                                [](const Gap& g, qsizetype at) { return g.begin <= at; });
    qsizetype start = begin;
    for (;;) {
        const qsizetype windowEnd = std::min(end, advanceCodePoints(text, start, limit));
        if (windowEnd == end) {
            parts << text.mid(start, end - start);
            return;
        }
        while (gap != gaps.end() && gap->begin <= start)
            ++gap;
        auto best = gaps.end();
        for (auto g = gap; g != gaps.end() && g->begin <= windowEnd; ++g) {
            if (best == gaps.end() || g->level >= best->level)
                best = g;
        }
        const qsizetype cut =
            best != gaps.end() ? std::min(best->end, windowEnd) : hardCut(text, start, windowEnd);
        parts << text.mid(start, cut - start);
        start = cut;
    }
}

} // namespace

QStringList TextSplitter::SplitStable(const QString& text, int limit) {
    if (fitsWhole(text, limit))
        return {text};
    std::vector<Gap> gaps = findGaps(
        text, [](qsizetype, qsizetype, bool lineEnd) { return lineEnd ? kParagraph : kUndecided; });
    GermanSentenceEnds sentences(text);
    for (Gap& gap : gaps) {
        if (gap.level == kUndecided)
            gap.level =
                sentences.EndsSentenceAt(gap.begin) ? kSentence : clauseLevel(text, gap.begin);
    }
    const std::vector<CutPoint> points = cutPoints(text, gaps);
    const std::vector<bool> kept = keptCuts(points, limit);
    QStringList parts;
    size_t first = 0;
    for (size_t k = 1; k < points.size(); ++k) {
        if (!kept[k])
            continue;
        // Longer than the limit only when no sentence ends inside.
        const qsizetype begin = points[first].at;
        if (points[k].codePoint - points[first].codePoint <= limit)
            parts << text.mid(begin, points[k].at - begin);
        else
            cutLikeSplit(text, begin, points[k].at, limit, gaps, parts);
        first = k;
    }
    return mergeBlankParts(parts);
}
