#include "speech/LoudnessNormaliser.h"

#include "speech/LameEncoder.h"
#include "speech/LoudnessGainSearch.h"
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

// The section's sound: the parts' own, or else the file decoded.
std::optional<PcmAudio> sectionSound(const QByteArray& mp3, const std::vector<PcmAudio>& parts,
                                     QString* error) {
    if (std::optional<PcmAudio> pcm = joined(parts))
        return pcm;
    return Mp3Decoder::Decode(mp3, error);
}

// One try: pcm at the search's gain, limited where its peaks would pass
// the ceiling, encoded at kbps and measured into outcome. False when the
// encoding fails (outcome.error says why).
bool tryGain(const PcmAudio& pcm, const LoudnessGainSearch& search, int kbps,
             LoudnessNormaliser::Outcome& outcome) {
    const bool limit = outcome.before->truePeakDbtp + search.gainDb() > search.ceilingDb();
    const PcmAudio adjusted =
        TruePeakLimiter::Apply(pcm, linear(search.gainDb()), linear(search.ceilingDb()), limit);
    QString error;
    QByteArray encoded =
        LameEncoder::EncodeInterleaved(adjusted.samples.data(), adjusted.Frames(),
                                       adjusted.channels, adjusted.sampleRate, kbps, &error);
    if (encoded.isEmpty()) {
        outcome.error = QStringLiteral("Die MP3-Kodierung ist fehlgeschlagen: ") + error;
        return false;
    }
    outcome.after = LoudnessMeter::OfMp3(encoded);
    outcome.mp3 = std::move(encoded);
    outcome.limited = limit;
    return true;
}

// Peaks far above the speech's loudness keep it below a high target.
QString loudnessNote(const std::optional<LoudnessMeter::Loudness>& after, double targetLufs) {
    if (!after || std::abs(after->integratedLufs - targetLufs) <= 1.0)
        return {};
    return QStringLiteral("Lautheit %1 statt %2 LUFS (lauter nur mit zu hohen Spitzen)")
        .arg(NumberText::German(after->integratedLufs, 1), NumberText::German(targetLufs, 1));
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
    const std::optional<PcmAudio> pcm = sectionSound(mp3, parts, &outcome.error);
    if (!pcm)
        return outcome;
    outcome.before = LoudnessMeter::Of(*pcm);
    if (!outcome.before) {
        // Silence has no loudness to bring anywhere.
        outcome.mp3 = mp3;
        return outcome;
    }

    LoudnessGainSearch search(targetLufs - outcome.before->integratedLufs);
    for (int attempt = 0; attempt <= kAttempts; ++attempt) {
        if (attempt == kAttempts && !search.LastTry(outcome.after))
            break;
        if (!tryGain(*pcm, search, format->averageKbps, outcome))
            return outcome;
        if (!outcome.after || attempt == kAttempts || !search.Next(*outcome.after, targetLufs))
            break;
    }
    outcome.note = loudnessNote(outcome.after, targetLufs);
    return outcome;
}
