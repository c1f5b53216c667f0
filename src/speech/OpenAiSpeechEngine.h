#pragma once

#include "speech/SpeechEngine.h"
#include "speech/SpeechRequest.h"

#include <memory>

class CurlHandlePool;

// The "OpenAI Sprachausgabe" engine: one HTTPS request per part to an
// OpenAI-compatible speech endpoint ({baseUrl}/audio/speech), whose answer
// is the MP3.
class OpenAiSpeechEngine : public SpeechEngine {
public:
    explicit OpenAiSpeechEngine(const SynthesisSettings& settings)
        : m_options(settings.http), m_apiKey(settings.apiKey), m_partLimit(settings.partLimit) {}

    SynthesisOutcome Speak(const QString& text, const QString& voice, double speed,
                           const CancelToken& cancel, SpokenPart& out,
                           const Status& status = {}) const override;
    int PartLimit() const override { return m_partLimit; }
    // The model of the settings, else "tts-1-hd" or "tts-1".
    QString Model() const override;
    double SpeakingSpeed(double speed) const override { return ClampSpeed(speed); }
    // A part limit above what OpenAI's own service takes, when the
    // address is that service's.
    QString Refusal() const override;

    // "openai": pref.ini "MODEL" and "PART-LIMIT"; when the service no
    // longer knows the model, "realtime" is offered.
    static Description Describe();
    static void LoadSettings(const QString& prefPath, SynthesisSettings& settings);

    // The speeds the speech endpoint accepts.
    static constexpr double kMinSpeed = 0.25;
    static constexpr double kMaxSpeed = 4.0;
    // The longest input OpenAI's own speech endpoint takes, in characters.
    static constexpr int kServicePartLimit = 4096;

    // The speed within kMinSpeed..kMaxSpeed; not a number gives 1.0.
    static double ClampSpeed(double speed);
    // Whether baseUrl is OpenAI's own service (api.openai.com), whose
    // limits are known; other compatible servers set their own.
    static bool IsOpenAiService(const QString& baseUrl);

private:
    static std::shared_ptr<CurlHandlePool> NewHandlePool();

    SpeechRequest::Options m_options;
    QString m_apiKey;
    int m_partLimit;
    // Kept for all parts of the engine's run, on every thread it speaks on.
    std::shared_ptr<CurlHandlePool> m_handles = NewHandlePool();
};
