#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Turns 16-bit PCM (mono, or stereo interleaved) into a constant-bit-rate MP3 stream with
// libmp3lame. The stream starts with an "Info" frame (LAME's tag for CBR files) that records the
// encoder delay and padding, so decoders that read it play back exactly the samples given, without
// the silence the encoder adds. LAME leaves the tag out where a frame is too small to hold it (at
// 24 kHz below 64 kbit/s); at 64 kbit/s and more it is there for every rate.
class LameEncoder {
public:
    LameEncoder() = delete;

    // The MP3 bytes for count samples at sampleRate (Hz), or an empty array
    // and a German message in *error when the input is empty or unusable or
    // the encoder fails. The stream keeps the sample rate where MP3 has it
    // (8000 to 48000 Hz, e.g. 22050 or 24000); other rates are resampled.
    static QByteArray Encode(const int16_t* samples, size_t count, int sampleRate,
                             int bitrateKbps = 64, QString* error = nullptr);
    // The same for one or two channels, interleaved; frames counts the
    // samples of one channel. Two channels make a joint-stereo stream.
    static QByteArray EncodeInterleaved(const int16_t* samples, size_t frames, int channels,
                                        int sampleRate, int bitrateKbps = 64,
                                        QString* error = nullptr);
};
