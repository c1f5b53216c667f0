#pragma once

#include "speech/SpeechEngine.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// The offline engine ("Lokal (offline)"): espeak-ng's German voice through
// libespeak-ng, encoded to MP3 with LameEncoder. Needs no key and no network,
// takes a text of any length and speaks one text at a time.
//
// espeak-ng keeps global state and is not thread-safe: every call into it is
// serialised here, so any thread may call these functions at any time; a
// second caller waits until the first one's text has been spoken.
class EspeakEngine : public SpeechEngine {
public:
    static inline const QString kKey = QStringLiteral("local");

    EspeakEngine() = default;

    // Speaks text (UTF-16, any length) at speed (1.00 = espeak-ng's normal
    // rate); the voice is always espeak-ng's German one.
    SynthesisOutcome Speak(const QString& text, const QString& voice, double speed,
                           const CancelToken& cancel, SpokenPart& out,
                           const Status& status = {}) const override;
    int PartLimit() const override { return 0; }
    int MaxParallel() const override { return 1; }
    QString Model() const override { return QStringLiteral("espeak-ng"); }
    const Description& Info() const override;

    // "local": free, no keys of its own.
    static Description Describe();

    // The same without the MP3 step: 16-bit mono samples at sampleRate.
    // cancel (when given) is looked at after every few dozen milliseconds of
    // produced audio.
    static SynthesisOutcome SynthesizePcm(const QString& text, double speed,
                                          std::vector<int16_t>& pcm, int& sampleRate,
                                          const CancelToken* cancel = nullptr);

    // espeak-ng's rate in words per minute for a speed factor: 175 × speed,
    // rounded and kept within 80..450; speeds that are not numbers give 175.
    static int SpeechRate(double speed);
};
