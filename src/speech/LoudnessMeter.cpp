#include "speech/LoudnessMeter.h"

#include "speech/Mp3Decoder.h"
#include "text/NumberText.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

struct LoudnessMeter::State {
    ebur128_state* st = nullptr;
    ~State() {
        if (st)
            ebur128_destroy(&st);
    }
};

LoudnessMeter::LoudnessMeter() = default;

LoudnessMeter::~LoudnessMeter() = default;

double LoudnessMeter::statePeak() const {
    double peak = 0;
    for (int c = 0; m_state && m_state->st && c < m_channels; ++c) {
        double p = 0;
        if (ebur128_true_peak(m_state->st, unsigned(c), &p) == EBUR128_SUCCESS)
            peak = std::max(peak, p);
    }
    return peak;
}

bool LoudnessMeter::prepare(int channels, int sampleRate) {
    if (m_failed || channels <= 0 || sampleRate <= 0)
        return false;
    if (m_state && channels == m_channels && sampleRate == m_sampleRate)
        return true;
    if (!m_state) {
        m_state = std::make_unique<State>();
        m_state->st = ebur128_init(unsigned(channels), static_cast<unsigned long>(sampleRate),
                                   EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
        m_failed = !m_state->st;
    } else {
        // The gating blocks stay; the peaks of the earlier format are kept here.
        m_peak = std::max(m_peak, statePeak());
        m_failed =
            ebur128_change_parameters(m_state->st, unsigned(channels),
                                      static_cast<unsigned long>(sampleRate)) != EBUR128_SUCCESS;
    }
    m_channels = channels;
    m_sampleRate = sampleRate;
    return !m_failed;
}

void LoudnessMeter::Add(const int16_t* samples, size_t frames, int channels, int sampleRate) {
    if (frames > 0 && prepare(channels, sampleRate))
        m_failed = ebur128_add_frames_short(m_state->st, samples, frames) != EBUR128_SUCCESS;
}

void LoudnessMeter::Add(const float* samples, size_t frames, int channels, int sampleRate) {
    if (frames > 0 && prepare(channels, sampleRate))
        m_failed = ebur128_add_frames_float(m_state->st, samples, frames) != EBUR128_SUCCESS;
}

std::optional<LoudnessMeter::Loudness> LoudnessMeter::Result() const {
    if (!m_state || m_failed)
        return std::nullopt;
    double integrated = 0;
    if (ebur128_loudness_global(m_state->st, &integrated) != EBUR128_SUCCESS ||
        !std::isfinite(integrated))
        return std::nullopt;
    const double peak = std::max(m_peak, statePeak());
    return Loudness{integrated, peak > 0 ? 20.0 * std::log10(peak) : -HUGE_VAL};
}

std::optional<LoudnessMeter::Loudness> LoudnessMeter::Of(const PcmAudio& pcm) {
    LoudnessMeter meter;
    meter.Add(pcm.samples.data(), pcm.Frames(), pcm.channels, pcm.sampleRate);
    return meter.Result();
}

std::optional<LoudnessMeter::Loudness> LoudnessMeter::OfMp3(const QByteArray& mp3, QString* error) {
    LoudnessMeter meter;
    const bool ok = Mp3Decoder::Stream(
        mp3,
        [&meter](const int16_t* samples, size_t frames, int channels, int rate) {
            meter.Add(samples, frames, channels, rate);
        },
        error);
    return ok ? meter.Result() : std::nullopt;
}

std::optional<LoudnessMeter::Loudness> LoudnessMeter::OfMp3File(const QString& path,
                                                                QString* error) {
    LoudnessMeter meter;
    const bool ok = Mp3Decoder::StreamFile(
        path,
        [&meter](const int16_t* samples, size_t frames, int channels, int rate) {
            meter.Add(samples, frames, channels, rate);
        },
        error);
    return ok ? meter.Result() : std::nullopt;
}

QString LoudnessMeter::Text(const Loudness& loudness) {
    return QStringLiteral("%1 LUFS, Spitze %2 dBTP")
        .arg(NumberText::German(loudness.integratedLufs, 1),
             NumberText::German(loudness.truePeakDbtp, 1));
}
