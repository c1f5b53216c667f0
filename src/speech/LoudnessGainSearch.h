#pragma once

#include "speech/LoudnessMeter.h"

#include <optional>
#include <utility>

// The gain and the limiter's ceiling of each try of LoudnessNormaliser,
// from how loud and how high the tries before came out. The gain may grow
// a little beyond what the first measurement asks for, to make up for
// peaks the limiter lowered and for what the encoder takes away; a sound
// that would need more stays quieter than the target rather than being
// squeezed.
class LoudnessGainSearch {
public:
    // The limiter aims this far below the ceiling at first: encoding moves
    // peaks a little.
    static constexpr double kFirstMargin = 0.5;
    // The file's true peak is kept this far below the ceiling, so that
    // meters that estimate the peak between samples a little differently
    // agree.
    static constexpr double kPeakMargin = 0.2;

    // firstGainDb: the target less the sound's measured loudness.
    explicit LoudnessGainSearch(double firstGainDb);

    double gainDb() const { return m_gainDb; }
    double ceilingDb() const { return m_ceilingDb; }

    // Sets up the next try after one that came out as after; false when
    // that one stands.
    bool Next(const LoudnessMeter::Loudness& after, double targetLufs);
    // Sets up a last try when the tries so far still stand above the
    // ceiling: the peak limit comes before the level. False when none is
    // needed.
    bool LastTry(const std::optional<LoudnessMeter::Loudness>& after);

private:
    const double m_firstGainDb;
    double m_gainDb;
    double m_ceilingDb;
    std::optional<std::pair<double, double>> m_previous; // gain and loudness of the last try
};
