#pragma once

#include "speech/PcmAudio.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

// Integrated loudness (EBU R128 / ITU-R BS.1770, gated) and true peak of a
// sound, measured with libebur128 as the sound is added piece by piece.
class LoudnessMeter {
public:
    struct Loudness {
        double integratedLufs = 0;
        double truePeakDbtp = 0;
    };

    LoudnessMeter();
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    // Adds frames (channels interleaved) of the given format; a new format
    // continues the measurement.
    void Add(const int16_t* samples, size_t frames, int channels, int sampleRate);
    void Add(const float* samples, size_t frames, int channels, int sampleRate);

    // Nothing when nothing was added or everything lies below the gate
    // (silence).
    std::optional<Loudness> Result() const;

    static std::optional<Loudness> Of(const PcmAudio& pcm);
    // The loudness of MP3 data, or of an MP3 file read piece by piece;
    // nothing, with a German reason in *error, when it cannot be decoded.
    static std::optional<Loudness> OfMp3(const QByteArray& mp3, QString* error = nullptr);
    static std::optional<Loudness> OfMp3File(const QString& path, QString* error = nullptr);

    // "-16.0 LUFS, Spitze -3.2 dBTP"
    static QString Text(const Loudness& loudness);

private:
    bool prepare(int channels, int sampleRate);
    // The true peak of what the state has seen, in linear full scale.
    double statePeak() const;

    struct State; // libebur128's, which has no name to declare
    std::unique_ptr<State> m_state;
    int m_channels = 0;
    int m_sampleRate = 0;
    double m_peak = 0; // linear, of formats measured before the current one
    bool m_failed = false;
};
