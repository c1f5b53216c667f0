#include "speech/LoudnessNormaliser.h"

#include "speech/LameEncoder.h"
#include "speech/Mp3Decoder.h"
#include "speech/Mp3Join.h"
#include "speech/TruePeakLimiter.h"
#include "text/NumberText.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Tries with a corrected gain or a lower ceiling before the last result stands.
constexpr int kAttempts = 5;
// The limiter aims this far below the ceiling at first: encoding moves peaks a little.
constexpr double kFirstMargin = 0.5;
// The file's true peak is kept this far below the ceiling, so that meters
// that estimate the peak between samples a little differently agree.
constexpr double kPeakMargin = 0.2;

// The parts' sound one after another; nothing when a part has none or the
// parts differ in format.
std::optional<PcmAudio> joined(const std::vector<PcmAudio>& parts) {
    if (parts.empty())
        return std::nullopt;
    PcmAudio whole;
    whole.sampleRate = parts.front().sampleRate;
    whole.channels = parts.front().channels;
    size_t total = 0;
    for (const PcmAudio& part : parts) {
        if (part.IsEmpty() || part.sampleRate != whole.sampleRate ||
            part.channels != whole.channels)
            return std::nullopt;
        total += part.samples.size();
    }
    whole.samples.reserve(total);
    for (const PcmAudio& part : parts)
        whole.samples.insert(whole.samples.end(), part.samples.begin(), part.samples.end());
    return whole;
}

double linear(double db) {
    return std::pow(10.0, db / 20.0);
}

} // namespace

bool LoudnessNormaliser::IsTarget(double lufs) {
    return std::isfinite(lufs) && lufs >= kLowestTarget && lufs <= kHighestTarget;
}

std::optional<double> LoudnessNormaliser::ParseTarget(const QString& text) {
    const QString trimmed = text.trimmed();
    int consumed = 0;
    const double value = NumberText::ParseLeading(trimmed, &consumed);
    if (trimmed.isEmpty() || consumed != trimmed.size() || !IsTarget(value))
        return std::nullopt;
    return value;
}

LoudnessNormaliser::Outcome LoudnessNormaliser::Section(const QByteArray& mp3,
                                                        const std::vector<PcmAudio>& parts,
                                                        double targetLufs) {
    Outcome outcome;
    const std::optional<Mp3Join::StreamFormat> format = Mp3Join::Format(mp3);
    if (!format) {
        outcome.error = QStringLiteral("Die MP3-Daten des Abschnitts enthalten keinen Ton.");
        return outcome;
    }
    std::optional<PcmAudio> pcm = joined(parts);
    if (!pcm) {
        pcm = Mp3Decoder::Decode(mp3, &outcome.error);
        if (!pcm)
            return outcome;
    }
    outcome.before = LoudnessMeter::Of(*pcm);
    if (!outcome.before) {
        // Silence has no loudness to bring anywhere.
        outcome.mp3 = mp3;
        return outcome;
    }

    // The gain may grow a little beyond what the measurement asks for, to
    // make up for peaks the limiter lowered and for what the encoder takes
    // away; a sound that would need more stays quieter than the target
    // rather than being squeezed.
    const double firstGainDb = targetLufs - outcome.before->integratedLufs;
    double gainDb = firstGainDb;
    double ceilingDb = kPeakCeilingDbtp - kFirstMargin;
    std::optional<std::pair<double, double>> previous; // gain and loudness of the last try
    for (int attempt = 0; attempt <= kAttempts; ++attempt) {
        if (attempt == kAttempts) {
            // Still above the ceiling: the peak limit comes before the level.
            const double over = outcome.after
                                    ? outcome.after->truePeakDbtp - (kPeakCeilingDbtp - kPeakMargin)
                                    : 0.0;
            if (over <= 0)
                break;
            gainDb -= over + 0.1;
        }
        const bool limit = outcome.before->truePeakDbtp + gainDb > ceilingDb;
        const PcmAudio adjusted =
            TruePeakLimiter::Apply(*pcm, linear(gainDb), linear(ceilingDb), limit);
        QString error;
        QByteArray encoded = LameEncoder::EncodeInterleaved(
            adjusted.samples.data(), adjusted.Frames(), adjusted.channels, adjusted.sampleRate,
            format->averageKbps, &error);
        if (encoded.isEmpty()) {
            outcome.error = QStringLiteral("Die MP3-Kodierung ist fehlgeschlagen: ") + error;
            return outcome;
        }
        const std::optional<LoudnessMeter::Loudness> after = LoudnessMeter::OfMp3(encoded);
        outcome.mp3 = std::move(encoded);
        outcome.after = after;
        outcome.limited = limit;
        if (!after || attempt == kAttempts)
            break;
        // Encoding moved the peaks above the ceiling: aim lower. The level
        // is off: correct the gain, within its bound.
        const double over = after->truePeakDbtp - (kPeakCeilingDbtp - kPeakMargin);
        const double off = targetLufs - after->integratedLufs;
        // Where the limiter works, a dB of gain brings less than a dB of
        // loudness: the last two tries tell how much.
        double slope = 1.0;
        if (previous && std::abs(gainDb - previous->first) > 0.05)
            slope = std::clamp(
                (after->integratedLufs - previous->second) / (gainDb - previous->first), 0.2, 1.0);
        previous = {gainDb, after->integratedLufs};
        const double nextGainDb = std::min(gainDb + off / slope, firstGainDb + kMaxExtraGainDb);
        const bool levelDone = std::abs(off) <= kTolerance || std::abs(nextGainDb - gainDb) < 0.05;
        if (over <= 0 && levelDone)
            break;
        if (over > 0)
            ceilingDb -= over + 0.2;
        if (!levelDone)
            gainDb = nextGainDb;
    }
    // Peaks far above the speech's loudness keep it below a high target.
    if (outcome.after && std::abs(outcome.after->integratedLufs - targetLufs) > 1.0)
        outcome.note = QStringLiteral("Lautheit %1 statt %2 LUFS (lauter nur mit zu hohen Spitzen)")
                           .arg(NumberText::Fixed(outcome.after->integratedLufs, 1),
                                NumberText::Fixed(targetLufs, 1));
    return outcome;
}
