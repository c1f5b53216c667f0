#include "speech/LoudnessGainSearch.h"

#include "speech/LoudnessNormaliser.h"

#include <algorithm>
#include <cmath>

namespace {

// How far a result's true peak stands above where the file's must stay.
double overTheCeiling(const LoudnessMeter::Loudness& after) {
    return after.truePeakDbtp -
           (LoudnessNormaliser::kPeakCeilingDbtp - LoudnessGainSearch::kPeakMargin);
}

} // namespace

LoudnessGainSearch::LoudnessGainSearch(double firstGainDb)
    : m_firstGainDb(firstGainDb), m_gainDb(firstGainDb),
      m_ceilingDb(LoudnessNormaliser::kPeakCeilingDbtp - kFirstMargin) {}

bool LoudnessGainSearch::Next(const LoudnessMeter::Loudness& after, double targetLufs) {
    // Encoding moved the peaks above the ceiling: aim lower. The level is
    // off: correct the gain, within its bound.
    const double over = overTheCeiling(after);
    const double off = targetLufs - after.integratedLufs;
    // Where the limiter works, a dB of gain brings less than a dB of
    // loudness: the last two tries tell how much.
    double slope = 1.0;
    if (m_previous && std::abs(m_gainDb - m_previous->first) > 0.05)
        slope = std::clamp(
            (after.integratedLufs - m_previous->second) / (m_gainDb - m_previous->first), 0.2, 1.0);
    m_previous = {m_gainDb, after.integratedLufs};
    const double nextGainDb =
        std::min(m_gainDb + off / slope, m_firstGainDb + LoudnessNormaliser::kMaxExtraGainDb);
    const bool levelDone =
        std::abs(off) <= LoudnessNormaliser::kTolerance || std::abs(nextGainDb - m_gainDb) < 0.05;
    if (over <= 0 && levelDone)
        return false;
    if (over > 0)
        m_ceilingDb -= over + 0.2;
    if (!levelDone)
        m_gainDb = nextGainDb;
    return true;
}

bool LoudnessGainSearch::LastTry(const std::optional<LoudnessMeter::Loudness>& after) {
    const double over = after ? overTheCeiling(*after) : 0.0;
    if (over <= 0)
        return false;
    m_gainDb -= over + 0.1;
    return true;
}
