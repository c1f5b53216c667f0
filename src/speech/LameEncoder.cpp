#include "speech/LameEncoder.h"

#include <lame/lame.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdarg>
#include <memory>
#include <new>
#include <vector>

namespace {

// Samples handed to the encoder per call; keeps the output buffer small.
constexpr size_t kChunk = 8192;
// LAME's own worst case for the output of one call, and for the flush.
constexpr size_t kChunkOutput = kChunk + kChunk / 4 + 7200;
constexpr int kQuality = 5; // LAME's "good quality, fast" setting

struct LameDeleter {
    void operator()(lame_global_flags* g) const { lame_close(g); }
};

// LAME prints notes and errors on stdout and stderr unless told otherwise.
void quiet(const char*, va_list) {}

bool isMp3Rate(int rate) {
    static constexpr std::array<int, 9> rates = {8000,  11025, 12000, 16000, 22050,
                                                 24000, 32000, 44100, 48000};
    return std::find(rates.begin(), rates.end(), rate) != rates.end();
}

QByteArray fail(QString* error, const QString& message) {
    if (error)
        *error = message;
    return {};
}

} // namespace

QByteArray LameEncoder::Encode(const int16_t* samples, size_t count, int sampleRate,
                               int bitrateKbps, QString* error) {
    return EncodeInterleaved(samples, count, 1, sampleRate, bitrateKbps, error);
}

QByteArray LameEncoder::EncodeInterleaved(const int16_t* samples, size_t count, int channels,
                                          int sampleRate, int bitrateKbps, QString* error) {
    if (channels != 1 && channels != 2)
        return fail(error, QStringLiteral("%1 Kanäle werden nicht unterstützt.").arg(channels));
    if (count == 0 || !samples)
        return fail(error, QStringLiteral("Es gibt keine Audiodaten zum Kodieren."));
    if (sampleRate < 1000 || sampleRate > 192000)
        return fail(error,
                    QStringLiteral("Die Abtastrate %1 Hz wird nicht unterstützt.").arg(sampleRate));
    if (bitrateKbps < 8 || bitrateKbps > 320)
        return fail(
            error,
            QStringLiteral("Die Bitrate %1 kbit/s wird nicht unterstützt.").arg(bitrateKbps));

    std::unique_ptr<lame_global_flags, LameDeleter> lame(lame_init());
    if (!lame)
        return fail(error, QStringLiteral("Der MP3-Kodierer kann nicht gestartet werden."));
    lame_global_flags* g = lame.get();
    lame_set_errorf(g, &quiet);
    lame_set_debugf(g, &quiet);
    lame_set_msgf(g, &quiet);
    lame_set_num_channels(g, channels);
    lame_set_mode(g, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_in_samplerate(g, sampleRate);
    if (isMp3Rate(sampleRate))
        lame_set_out_samplerate(g, sampleRate); // LAME would otherwise resample speech down
    lame_set_VBR(g, vbr_off);
    lame_set_brate(g, bitrateKbps);
    lame_set_quality(g, kQuality);
    lame_set_bWriteVbrTag(g, 1);
    if (lame_init_params(g) < 0)
        return fail(error, QStringLiteral("Der MP3-Kodierer lehnt die Einstellungen ab "
                                          "(%1 Hz, %2 kbit/s).")
                               .arg(sampleRate)
                               .arg(bitrateKbps));

    try {
        QByteArray mp3;
        // About bitrate/8 bytes per second of audio, plus a little.
        const double seconds = double(count) / sampleRate;
        mp3.reserve(qsizetype(std::min(seconds * bitrateKbps * 125.0 + 8192.0, double(INT_MAX))));
        std::vector<unsigned char> buffer(kChunkOutput);
        for (size_t done = 0; done < count;) {
            const size_t n = std::min(kChunk, count - done);
            const int written =
                channels == 1
                    ? lame_encode_buffer(g, samples + done, nullptr, int(n), buffer.data(),
                                         int(buffer.size()))
                    : lame_encode_buffer_interleaved(g, const_cast<short*>(samples + 2 * done),
                                                     int(n), buffer.data(), int(buffer.size()));
            if (written < 0)
                return fail(error,
                            QStringLiteral("Der MP3-Kodierer meldet den Fehler %1.").arg(written));
            mp3.append(reinterpret_cast<const char*>(buffer.data()), written);
            done += n;
        }
        const int flushed = lame_encode_flush(g, buffer.data(), int(buffer.size()));
        if (flushed < 0)
            return fail(error,
                        QStringLiteral("Der MP3-Kodierer meldet den Fehler %1.").arg(flushed));
        mp3.append(reinterpret_cast<const char*>(buffer.data()), flushed);

        // LAME left an empty frame at the start for the tag; it is only
        // complete now that the number of frames is known.
        const size_t tagSize = lame_get_lametag_frame(g, buffer.data(), buffer.size());
        if (tagSize > 0 && tagSize <= buffer.size() && qsizetype(tagSize) <= mp3.size())
            std::copy_n(buffer.data(), tagSize, reinterpret_cast<unsigned char*>(mp3.data()));
        return mp3;
    } catch (const std::bad_alloc&) {
        return fail(error, QStringLiteral("Für die MP3-Datei reicht der Speicher nicht."));
    }
}
