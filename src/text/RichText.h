#pragma once

#include "text/CharFormat.h"
#include "text/CharRange.h"

#include <QString>

#include <algorithm>
#include <vector>

// A formatted text as plain UTF-16 characters plus runs of character
// formats covering them. A paragraph break is the single character '\n' and
// carries a format of its own like every other character.
class RichText {
public:
    struct Run {
        int length = 0;
        CharFormat format;

        bool operator==(const Run&) const = default;
    };

    RichText() = default;

    // Appends text in the given format, merging with the last run when the
    // formats are equal.
    void append(const QString& text, const CharFormat& format);
    void append(QChar ch, const CharFormat& format);

    // Room for size characters, so that appending many pieces does not copy
    // the text again and again.
    void reserve(qsizetype size) { m_text.reserve(size); }

    const QString& text() const { return m_text; }
    int length() const { return static_cast<int>(m_text.size()); }
    bool isEmpty() const { return m_text.isEmpty(); }

    // Runs in text order; their lengths add up to length(). Adjacent runs
    // always differ in format.
    const std::vector<Run>& runs() const { return m_runs; }

    // Turns the characters that the editor keeps as line or paragraph ends
    // ('\r', U+2028, U+2029 and the frame marks U+FDD0 and U+FDD1) into
    // '\n' with their formats, as the editor reports them, so that positions
    // and titles found in this text are the editor's.
    void unifyLineBreaks();

    // The format of the character at pos (0 <= pos < length()).
    CharFormat formatAt(int pos) const;

    // Sets the format of [start, end) to what apply() makes of each run's
    // current format.
    template <typename F> void applyFormat(int start, int end, F apply);
    // The same for every range of ranges (in text order, not overlapping) in
    // one pass over the runs, so that many small changes cost one rebuild.
    template <typename F> void applyFormat(const std::vector<CharRange>& ranges, F apply);

    bool operator==(const RichText&) const = default;

private:
    QString m_text;
    std::vector<Run> m_runs;
};

template <typename F> void RichText::applyFormat(int start, int end, F apply) {
    start = std::max(start, 0);
    end = std::min(end, length());
    if (start < end)
        applyFormat(std::vector<CharRange>{{start, end}}, apply);
}

template <typename F> void RichText::applyFormat(const std::vector<CharRange>& ranges, F apply) {
    if (ranges.empty())
        return;
    std::vector<Run> result;
    result.reserve(m_runs.size() + 2 * ranges.size());
    auto push = [&result](int len, const CharFormat& f) {
        if (len <= 0)
            return;
        if (!result.empty() && result.back().format == f)
            result.back().length += len;
        else
            result.push_back({len, f});
    };
    size_t r = 0;
    int pos = 0;
    for (const Run& run : m_runs) {
        const int runEnd = pos + run.length;
        int at = pos;
        while (r < ranges.size() && at < runEnd) {
            if (ranges[r].cpMax <= at) {
                ++r;
                continue;
            }
            const int a = std::max(at, ranges[r].cpMin);
            if (a >= runEnd)
                break;
            const int b = std::min(runEnd, ranges[r].cpMax);
            push(a - at, run.format);
            CharFormat changed = run.format;
            apply(changed);
            push(b - a, changed);
            at = b;
            if (ranges[r].cpMax <= runEnd)
                ++r;
        }
        push(runEnd - at, run.format);
        pos = runEnd;
    }
    m_runs = std::move(result);
}
