#pragma once

#include "speech/SpeechEngine.h"
#include "speech/SpeechRequest.h"

#include <memory>
#include <utility>

class CurlHandlePool;

// The "OpenAI Sprachausgabe" engine: one HTTPS request per part to an
// OpenAI-compatible speech endpoint ({baseUrl}/audio/speech), whose answer
// is the MP3.
class OpenAiSpeechEngine : public SpeechEngine {
public:
    static inline const QString kKey = QStringLiteral("openai");

    struct Options {
        SpeechRequest::Options http; // address, model, CA, time-outs
        QString apiKey;
        int partLimit = kServicePartLimit; // longest text of one request, in characters
    };

    explicit OpenAiSpeechEngine(Options options) : m_options(std::move(options)) {}
    // From pref.ini's "MODEL" and "PART-LIMIT" and source.
    static std::unique_ptr<SpeechEngine> Create(const EngineSource& source);

    SynthesisOutcome Speak(const QString& text, const QString& voice, double speed,
                           const CancelToken& cancel, SpokenPart& out,
                           const Status& status = {}) const override;
    int PartLimit() const override { return m_options.partLimit; }
    // The model its requests ask for (SpeechRequest::ModelOf).
    QString Model() const override;
    double SpeakingSpeed(double speed) const override { return ClampSpeed(speed); }
    // A part limit above what OpenAI's own service takes, when the
    // address is that service's.
    QString Refusal() const override;

    const Description& Info() const override;

    // "openai": pref.ini "MODEL" and "PART-LIMIT"; when the service no
    // longer knows the model, "realtime" is offered.
    static Description Describe();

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

    const Options& options() const { return m_options; }

private:
    static std::shared_ptr<CurlHandlePool> NewHandlePool();

    Options m_options;
    // Kept for all parts of the engine's run, on every thread it speaks on.
    std::shared_ptr<CurlHandlePool> m_handles = NewHandlePool();
};
