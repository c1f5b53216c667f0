#include "speech/OpenAiSpeechEngine.h"

#include "text/NumberText.h"

SynthesisOutcome OpenAiSpeechEngine::Speak(const QString& text, const QString& voice, double speed,
                                           const CancelToken& cancel, SpokenPart& out,
                                           const Status& status) const {
    out = SpokenPart();
    SpeechRequest::Options options = m_options;
    options.status = status;
    options.cancel = &cancel;
    return SpeechRequest::Fetch(text, voice, NumberText::Fixed(speed, 2), m_apiKey, out.mp3,
                                options);
}
