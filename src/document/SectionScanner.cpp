#include "document/SectionScanner.h"

#include "text/NumberText.h"
#include "text/WideSpace.h"

#include <QHash>

#include <algorithm>

namespace {

// Sequential access to the format of each character; positions are mostly
// visited in increasing order, so the cursor moves a few runs forward or
// back (each section's search starts again at its own title) step by step,
// and jumps further by a binary search over the run starts.
class FormatCursor {
public:
    explicit FormatCursor(const RichText& text) : m_runs(text.runs()) {
        m_starts.reserve(m_runs.size() + 1);
        int pos = 0;
        for (const RichText::Run& run : m_runs) {
            m_starts.push_back(pos);
            pos += run.length;
        }
        m_starts.push_back(pos);
    }

    const CharFormat& at(int pos) {
        if (pos >= m_starts[m_index + 1]) {
            if (m_index + kSteps + 1 < m_starts.size() && pos < m_starts[m_index + kSteps + 1]) {
                while (pos >= m_starts[m_index + 1])
                    ++m_index;
            } else {
                seek(pos);
            }
        } else if (pos < m_starts[m_index]) {
            if (m_index >= kSteps && pos >= m_starts[m_index - kSteps]) {
                while (pos < m_starts[m_index])
                    --m_index;
            } else {
                seek(pos);
            }
        }
        return m_runs[m_index].format;
    }

private:
    // Nearby runs are reached step by step, far ones by a binary search.
    static constexpr size_t kSteps = 4;

    void seek(int pos) {
        auto it = std::upper_bound(m_starts.begin(), m_starts.end(), pos);
        m_index = static_cast<size_t>(it - m_starts.begin()) - 1;
        if (m_index >= m_runs.size())
            m_index = m_runs.size() - 1;
    }

    const std::vector<RichText::Run>& m_runs;
    std::vector<int> m_starts;
    size_t m_index = 0;
};

bool findBoldRun(const RichText& text, FormatCursor& formats, int count, CharRange& range,
                 QString* runText) {
    const int length = text.length();
    int first = range.cpMin;
    int last = range.cpMax;
    if (first < 0 || last < 0) {
        first = 0;
        last = length;
    }
    last = std::min(last, length);
    if (first >= last)
        return false;

    bool inRun = false;
    int completed = 0;
    bool found = false;
    for (int n = first; n < last; ++n) {
        const bool bold = formats.at(n).bold;
        if (bold && !inRun) {
            range.cpMin = n;
            inRun = true;
        } else if (!bold && inRun) {
            range.cpMax = n;
            inRun = false;
            if (++completed == count) {
                found = true;
                break;
            }
        }
    }
    if (!found) {
        if (!inRun || completed + 1 != count)
            return false;
        range.cpMax = length;
    }
    if (runText)
        *runText = text.text().mid(range.cpMin, range.cpMax - range.cpMin);
    return true;
}

} // namespace

bool SectionScanner::FindBoldRun(const RichText& text, int count, CharRange& range,
                                 QString& runText) {
    if (text.isEmpty())
        return false;
    FormatCursor formats(text);
    return findBoldRun(text, formats, count, range, &runText);
}

SectionScanner::Result SectionScanner::Scan(RichText& text) {
    Result result;
    if (text.isEmpty())
        return result;

    CharRange titleRange{-1, -1};
    CharRange nextRange{-1, -1};
    QString voice = QStringLiteral("echo");
    CharRange selection;

    // One record per bold run: room for all of them at once, so that a text
    // of very many titles does not move the records again and again.
    size_t boldRuns = 0;
    bool previousBold = false;
    for (const RichText::Run& run : text.runs()) {
        boldRuns += run.format.bold && !previousBold;
        previousBold = run.format.bold;
    }
    result.segments.reserve(boldRuns);

    FormatCursor formats(text);
    // The search for the next title already found the run that the next
    // pass starts with; it is taken as it is instead of being searched again.
    bool titleKnown = false;
    while (titleKnown || findBoldRun(text, formats, 1, titleRange, nullptr)) {
        selection = titleRange;
        const int length = text.length();
        int resume;
        const bool nextFound = findBoldRun(text, formats, 2, nextRange, nullptr);
        if (nextFound) {
            selection = {titleRange.cpMax, nextRange.cpMin};
            resume = nextRange.cpMin;
        } else {
            selection = {titleRange.cpMax, length};
            resume = titleRange.cpMax;
        }

        TextSegment segment;
        if (WideSpace::IsBlank(
                QStringView(text.text())
                    .sliced(titleRange.cpMin, titleRange.cpMax - titleRange.cpMin))) {
            // Un-bolded after the pass: the scan never looks at this run's
            // boldness again, so the formats need not be rebuilt for each one.
            selection = titleRange;
            result.unbolded.push_back(titleRange);
        } else {
            segment.title = WideSpace::Trim(
                text.text().mid(titleRange.cpMin, titleRange.cpMax - titleRange.cpMin));
        }
        segment.titleRange = titleRange;
        segment.textRange = selection;

        // Only the body's first italic run names a voice.
        QString collected;
        CharRange voiceRange{0, 0};
        for (int i = segment.textRange.cpMin; i < segment.textRange.cpMax; ++i) {
            selection = {i, i + 1};
            if (formats.at(i).italic) {
                collected += text.text()[i];
                if (voiceRange.cpMin == 0)
                    voiceRange.cpMin = i;
                voiceRange.cpMax = i + 1;
            } else if (!collected.isEmpty()) {
                break;
            }
        }
        if (!collected.isEmpty())
            voice = WideSpace::Trim(collected);
        else
            voiceRange = {0, 0};
        segment.voice = voice;
        segment.voiceRange = voiceRange;
        result.segments.push_back(std::move(segment));

        titleKnown = nextFound;
        titleRange = nextFound ? nextRange : CharRange{resume, length};
        nextRange = {resume, length};
    }
    text.applyFormat(result.unbolded, [](CharFormat& f) { f.bold = false; });
    if (!result.segments.empty())
        result.finalSelection = selection;
    return result;
}

int SectionScanner::SectionAt(const std::vector<TextSegment>& segments, int caret, int textLength) {
    // The titles stand in text order: the section is the last one starting at
    // or before the caret (a search, since the caret moves with every step of
    // a run over thousands of sections).
    const auto after = std::upper_bound(
        segments.begin(), segments.end(), caret,
        [](int position, const TextSegment& s) { return position < s.titleRange.cpMin; });
    if (after == segments.begin())
        return -1;
    const int end = after != segments.end() ? after->titleRange.cpMin : textLength + 1;
    if (caret >= end)
        return -1;
    return static_cast<int>(after - segments.begin()) - 1;
}

void SectionScanner::CarrySpeeds(std::vector<TextSegment>& segments,
                                 const std::vector<std::pair<QString, double>>& rows) {
    // The first row with a title counts; later rows with the same title
    // do not replace it.
    QHash<QString, double> speeds;
    speeds.reserve(static_cast<qsizetype>(rows.size()));
    for (const auto& [title, speed] : rows) {
        if (!speeds.contains(title))
            speeds.insert(title, speed);
    }
    for (TextSegment& segment : segments) {
        const auto found = speeds.constFind(segment.title);
        if (found != speeds.constEnd())
            segment.speed = *found;
    }
}
