#pragma once

#include "speech/SpeechEngine.h"
#include "speech/SpeechRequest.h"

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

private:
    SpeechRequest::Options m_options;
    QString m_apiKey;
    int m_partLimit;
};
