#pragma once

#include "speech/SpeechEngine.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// The offline engine ("Lokal (offline)"): espeak-ng's German voice through
// libespeak-ng, encoded to MP3 with LameEncoder. Needs no key and no network,
// takes a text of any length and speaks one text at a time. Each of the six
// voice names speaks in a variant of its own (VariantOf), so that a
// document's voices sound apart.
//
// espeak-ng keeps global state and is not thread-safe: every call into it is
// serialised here, so any thread may call these functions at any time; a
// second caller waits until the first one's text has been spoken.
class EspeakEngine : public SpeechEngine {
public:
    static inline const QString kKey = QStringLiteral("local");

    EspeakEngine() = default;

    // Speaks text (UTF-16, any length) at speed (1.00 = espeak-ng's normal
    // rate) in voice, an espeak-ng voice as SpeakingVoice gives it.
    SynthesisOutcome Speak(const QString& text, const QString& voice, double speed,
                           const CancelToken& cancel, SpokenPart& out,
                           const Status& status = {}) const override;
    // The German voice in the variant the name maps to ("nova" → "de+f5");
    // "de" itself for any other name.
    QString SpeakingVoice(const QString& documentVoice) const override;
    int PartLimit() const override { return 0; }
    int MaxParallel() const override { return 1; }
    // Named apart from the one German voice that spoke every name before,
    // so that files and samples of then count as made by another model.
    QString Model() const override { return QStringLiteral("espeak-ng-de-varianten"); }
    const Description& Info() const override;

    // "local" (also "lokal", "offline"): free, no keys of its own.
    static Description Describe();

    // The espeak-ng variant of German ("m3", "f5") a voice name (any case)
    // speaks in; empty for a name that has none.
    static QString VariantOf(const QString& voiceName);

    // The same without the MP3 step: 16-bit mono samples at sampleRate.
    // cancel (when given) is looked at after every few dozen milliseconds of
    // produced audio. voice is an espeak-ng voice name ("de+m3"); empty is
    // the plain German voice.
    static SynthesisOutcome SynthesizePcm(const QString& text, double speed,
                                          std::vector<int16_t>& pcm, int& sampleRate,
                                          const CancelToken* cancel = nullptr,
                                          const QString& voice = {});

    // espeak-ng's rate in words per minute for a speed factor: 175 × speed,
    // rounded and kept within 80..450; speeds that are not numbers give 175.
    static int SpeechRate(double speed);
};
