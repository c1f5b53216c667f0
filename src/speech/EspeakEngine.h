#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// The offline engine ("Lokal (offline)"): espeak-ng's German voice through
// libespeak-ng, encoded to MP3 with LameEncoder. Needs no key and no network.
//
// espeak-ng keeps global state and is not thread-safe: every call into it is
// serialised here, so any thread may call these functions at any time; a
// second caller waits until the first one's text has been spoken.
class EspeakEngine {
public:
    enum Result : int {
        kOk = 0,
        kUnavailable = -1,   // libespeak-ng or its German voice cannot be loaded
        kEmptyText = -4,     // nothing to speak
        kSynthFailed = -9,   // espeak-ng reported an error while speaking
        kEncodeFailed = -11, // the MP3 encoder failed, or memory ran out
        kNoSpeech = -12,     // the text gave no audio
        kCancelled = -13,    // cancelled() returned true
    };

    EspeakEngine() = delete;

    // Speaks text (UTF-16, any length) at speed (1.00 = espeak-ng's normal
    // rate) and puts the MP3 into mp3. Returns kOk, or a negative code with a
    // German message in *message (left alone on success). cancelled is asked
    // every few dozen milliseconds of produced audio.
    static int Synthesize(const QString& text, double speed, QByteArray& mp3, QString* message,
                          const std::function<bool()>& cancelled = {});

    // The same without the MP3 step: 16-bit mono samples at sampleRate.
    static int SynthesizePcm(const QString& text, double speed, std::vector<int16_t>& pcm,
                             int& sampleRate, QString* message,
                             const std::function<bool()>& cancelled = {});

    // espeak-ng's rate in words per minute for a speed factor: 175 × speed,
    // rounded and kept within 80..450; speeds that are not numbers give 175.
    static int SpeechRate(double speed);
};
