#include "text/RichText.h"

void RichText::append(const QString& text, const CharFormat& format) {
    if (text.isEmpty())
        return;
    m_text += text;
    const int len = static_cast<int>(text.size());
    if (!m_runs.empty() && m_runs.back().format == format)
        m_runs.back().length += len;
    else
        m_runs.push_back({len, format});
}

void RichText::append(QChar ch, const CharFormat& format) {
    m_text += ch;
    if (!m_runs.empty() && m_runs.back().format == format)
        m_runs.back().length += 1;
    else
        m_runs.push_back({1, format});
}

void RichText::unifyLineBreaks() {
    const auto isBreak = [](QChar ch) {
        const char16_t c = ch.unicode();
        return c == u'\r' || c == 0x2028 || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1;
    };
    // Read first: most texts hold none, and their shared copy stays shared.
    if (std::none_of(m_text.cbegin(), m_text.cend(), isBreak))
        return;
    for (QChar& ch : m_text) {
        if (isBreak(ch))
            ch = u'\n';
    }
}

CharFormat RichText::formatAt(int pos) const {
    int start = 0;
    for (const Run& run : m_runs) {
        if (pos < start + run.length)
            return run.format;
        start += run.length;
    }
    return m_runs.empty() ? CharFormat{} : m_runs.back().format;
}
