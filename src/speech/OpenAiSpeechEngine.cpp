#include "speech/OpenAiSpeechEngine.h"

#include "speech/CurlHandlePool.h"
#include "speech/SynthesisConfig.h"
#include "text/NumberText.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

SynthesisOutcome OpenAiSpeechEngine::Speak(const QString& text, const QString& voice, double speed,
                                           const CancelToken& cancel, SpokenPart& out,
                                           const Status& status) const {
    out = SpokenPart();
    SpeechRequest::Options options = m_options;
    options.status = status;
    options.cancel = &cancel;
    options.handles = m_handles.get();
    SynthesisOutcome outcome = SpeechRequest::Fetch(text, voice, speed, m_apiKey, out.mp3, options);
    // Once OpenAI has shut the models down, a missing endpoint is the same
    // news as an unknown model: nothing more goes out, Realtime is offered.
    if (outcome.unknownEndpoint && Describe().IsRetired(Model(), SynthesisConfig::Today())) {
        outcome.modelRetired = true;
        outcome.retryable = false;
    }
    return outcome;
}

std::shared_ptr<CurlHandlePool> OpenAiSpeechEngine::NewHandlePool() {
    return std::make_shared<CurlHandlePool>();
}

SpeechEngine::Description OpenAiSpeechEngine::Describe() {
    Description d;
    d.key = SynthesisSettings::Engine::OpenAI;
    d.name = QStringLiteral("OpenAI Sprachausgabe");
    d.paid = true;
    d.prefKeys = {QStringLiteral("MODEL"), QStringLiteral("PART-LIMIT")};
    d.help = QStringLiteral("Stimmen: alloy, echo, fable, onyx, nova, shimmer, wie im Text. Tempo "
                            "0.25 bis 4.00.");
    d.successor = SynthesisSettings::Engine::Realtime;
    // OpenAI shuts the speech endpoint's models down on 2027-01-06, every
    // snapshot of gpt-4o-mini-tts included.
    d.retiredModels = {QStringLiteral("tts-1"), QStringLiteral("tts-1-hd"),
                       QStringLiteral("gpt-4o-mini-tts")};
    d.retiredOn = QDate(2027, 1, 6);
    d.load = &LoadSettings;
    d.create = [](const SynthesisSettings& s) -> std::unique_ptr<SpeechEngine> {
        return std::make_unique<OpenAiSpeechEngine>(s);
    };
    return d;
}

void OpenAiSpeechEngine::LoadSettings(const QString& prefPath, SynthesisSettings& settings) {
    settings.http.model = SynthesisConfig::ReadString(prefPath, QStringLiteral("MODEL"));
    settings.partLimit =
        SynthesisConfig::ReadInt(prefPath, QStringLiteral("PART-LIMIT"), 4096, 100, 1000000);
}

QString OpenAiSpeechEngine::Model() const {
    return !m_options.model.isEmpty() ? m_options.model
           : m_options.hd             ? QStringLiteral("tts-1-hd")
                                      : QStringLiteral("tts-1");
}

double OpenAiSpeechEngine::ClampSpeed(double speed) {
    if (!std::isfinite(speed))
        return 1.0;
    return std::clamp(speed, kMinSpeed, kMaxSpeed);
}

bool OpenAiSpeechEngine::IsOpenAiService(const QString& baseUrl) {
    QString host = QUrl(baseUrl.trimmed()).host();
    if (host.endsWith(u'.'))
        host.chop(1); // the absolute form of the same name
    return host.compare(QLatin1String("api.openai.com"), Qt::CaseInsensitive) == 0;
}

QString OpenAiSpeechEngine::Refusal() const {
    if (m_partLimit <= kServicePartLimit || !IsOpenAiService(m_options.baseUrl))
        return {};
    return QStringLiteral("In pref.ini steht \"PART-LIMIT\" auf %1 Zeichen, die Sprachausgabe von "
                          "OpenAI nimmt aber höchstens %2 Zeichen je Anfrage. Bitte einen Wert "
                          "bis %2 eintragen oder den Eintrag löschen; es wurde nichts gesendet.")
        .arg(m_partLimit)
        .arg(kServicePartLimit);
}
