#include "speech/TruePeakLimiter.h"

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <numbers>
#include <vector>

namespace {

// Samples each side of a point between two samples that the interpolation
// weighs: from i - kSide + 1 to i + kSide.
constexpr int kSide = 8;
constexpr int kPhases = 3; // the points at 1/4, 2/4 and 3/4 between samples

// Windowed-sinc weights of the samples around each in-between point.
struct Interpolator {
    std::array<std::array<double, 2 * kSide>, kPhases> weights{};

    Interpolator() {
        for (int p = 0; p < kPhases; ++p) {
            const double t = (p + 1) / 4.0;
            double sum = 0;
            for (int k = 0; k < 2 * kSide; ++k) {
                const double u = t - (k - kSide + 1); // distance to sample i - kSide + 1 + k
                const double sinc =
                    u == 0 ? 1.0 : std::sin(std::numbers::pi * u) / (std::numbers::pi * u);
                const double window = 0.5 * (1 + std::cos(std::numbers::pi * u / (kSide + 0.5)));
                weights[p][k] = sinc * window;
                sum += weights[p][k];
            }
            for (double& w : weights[p])
                w /= sum;
        }
    }
};

int16_t toSample(double value) {
    return int16_t(std::clamp(std::lround(value * 32768.0), -32768L, 32767L));
}

} // namespace

PcmAudio TruePeakLimiter::Apply(const PcmAudio& in, double gain, double ceiling, bool limit) {
    PcmAudio out;
    out.sampleRate = in.sampleRate;
    out.channels = in.channels;
    out.samples.resize(in.samples.size());
    const size_t frames = in.Frames();
    const int channels = in.channels;
    if (!limit || frames == 0 || ceiling <= 0) {
        for (size_t i = 0; i < in.samples.size(); ++i)
            out.samples[i] = toSample(in.samples[i] / 32768.0 * gain);
        return out;
    }

    static const Interpolator interpolator;
    const auto value = [&](qint64 frame, int channel) {
        if (frame < 0 || frame >= qint64(frames))
            return 0.0;
        return in.samples[size_t(frame) * size_t(channels) + size_t(channel)] / 32768.0 * gain;
    };
    // Points between samples that stay far below the ceiling at both ends
    // cannot come near it; only the others are interpolated.
    const double quiet = 0.35 * ceiling;
    // The largest gain frame i may have so that its true peak stays at the ceiling.
    const auto allowed = [&](qint64 i) {
        double peak = 0;
        for (int c = 0; c < channels; ++c) {
            const double here = std::abs(value(i, c));
            peak = std::max(peak, here);
            if (here < quiet && std::abs(value(i + 1, c)) < quiet)
                continue;
            for (int p = 0; p < kPhases; ++p) {
                double sum = 0;
                for (int k = 0; k < 2 * kSide; ++k)
                    sum += interpolator.weights[p][k] * value(i - kSide + 1 + k, c);
                peak = std::max(peak, std::abs(sum));
            }
        }
        return peak > ceiling ? ceiling / peak : 1.0;
    };

    // The gain of frame i is the average of the window minima m[k] for k
    // from i - w + 1 to i, where m[k] is the least allowed gain from k to
    // k + w - 1. Every one of those windows holds i, so the gain never
    // exceeds what frame i allows, and it changes by straight ramps.
    const qint64 w = std::max<qint64>(1, std::llround(kAttackSeconds * in.sampleRate));
    // The gain comes back by straight steps too, so it is exactly 1 again
    // at most kReleaseSeconds after a peak.
    const double release = 1.0 / std::max(1.0, kReleaseSeconds * in.sampleRate);
    std::vector<double> allowedRing(size_t(w), 1.0); // allowed gain by frame % w
    std::deque<qint64> minima;                       // frames of increasing allowed gain
    std::vector<double> windowRing(size_t(w), 1.0);  // m[k] by k % w
    double windowSum = double(w);                    // the last w values of m
    double smoothed = 1.0;
    for (qint64 t = 0; t < qint64(frames) + w - 1; ++t) {
        const double a = t < qint64(frames) ? allowed(t) : 1.0;
        allowedRing[size_t(t % w)] = a;
        while (!minima.empty() && allowedRing[size_t(minima.back() % w)] >= a)
            minima.pop_back();
        minima.push_back(t);
        while (minima.front() <= t - w)
            minima.pop_front();
        const qint64 k = t - w + 1; // m[k] is known now, and so the gain of frame k
        // Windows that begin before the sound hold its first frames too: a
        // sound that starts loud is lowered from its first frame on.
        const double m = allowedRing[size_t(minima.front() % w)];
        const size_t slot = size_t(((k % w) + w) % w);
        windowSum += m - windowRing[slot];
        windowRing[slot] = m;
        if (k < 0)
            continue;
        const double ramp = std::min(1.0, windowSum / double(w));
        // Coming back is slower than the ramp; going down never is.
        smoothed = std::min(ramp, smoothed + release);
        for (int c = 0; c < channels; ++c) {
            const size_t at = size_t(k) * size_t(channels) + size_t(c);
            out.samples[at] = toSample(value(k, c) * smoothed);
        }
    }
    return out;
}
