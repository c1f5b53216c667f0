#include "speech/OpenAiSpeechEngine.h"

#include "speech/CurlHandlePool.h"
#include "speech/RealtimeEngine.h"
#include "speech/SynthesisConfig.h"
#include "text/NumberText.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

SynthesisOutcome OpenAiSpeechEngine::Speak(const QString& text, const QString& voice, double speed,
                                           const CancelToken& cancel, SpokenPart& out,
                                           const Status& status) const {
    out = SpokenPart();
    SpeechRequest::Options options = m_options.http;
    options.status = status;
    options.cancel = &cancel;
    options.handles = m_handles.get();
    SynthesisOutcome outcome =
        SpeechRequest::Fetch(text, voice, speed, m_options.apiKey, out.mp3, options);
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
    d.key = kKey;
    d.name = QStringLiteral("OpenAI Sprachausgabe");
    d.paid = true;
    d.needsKey = true;
    d.prefKeys = {QStringLiteral("MODEL"), QStringLiteral("PART-LIMIT")};
    d.voices = {QStringLiteral("alloy"), QStringLiteral("echo"), QStringLiteral("fable"),
                QStringLiteral("onyx"),  QStringLiteral("nova"), QStringLiteral("shimmer")};
    d.offeredVoices = d.voices;
    d.help = QStringLiteral("Stimmen: alloy, echo, fable, onyx, nova, shimmer, wie im Text. Tempo "
                            "0.25 bis 4.00.");
    d.successor = RealtimeEngine::kKey;
    // OpenAI shuts the speech endpoint's models down on 2027-01-06, every
    // snapshot of gpt-4o-mini-tts included.
    d.retiredModels = {QStringLiteral("tts-1"), QStringLiteral("tts-1-hd"),
                       QStringLiteral("gpt-4o-mini-tts")};
    d.retiredOn = QDate(2027, 1, 6);
    d.retiredText = QStringLiteral(
        "OpenAI hat die Sprachausgabe-Schnittstelle (/v1/audio/speech) mit ihren Modellen "
        "abgeschaltet; der Dienst kennt das Modell nicht mehr. Die Umwandlung wurde "
        "angehalten.\n\nMit \"OpenAI Realtime\" (gpt-realtime-2.1-mini) lassen sich die Texte "
        "weiter vertonen, mit \"Lokal (offline)\" ganz ohne Dienst.");
    // By the character; gpt-4o-mini-tts by the text token sent and the
    // audio token received.
    d.prices = {{QStringLiteral("tts-1"), {15.0, 0, 0}},
                {QStringLiteral("tts-1-hd"), {30.0, 0, 0}},
                {QStringLiteral("gpt-4o-mini-tts"), {0, 0.60, 12.0}}};
    d.create = &Create;
    return d;
}

const SpeechEngine::Description& OpenAiSpeechEngine::Info() const {
    static const Description description = Describe();
    return description;
}

std::unique_ptr<SpeechEngine> OpenAiSpeechEngine::Create(const EngineSource& source) {
    Options o;
    o.apiKey = source.apiKey;
    o.http.baseUrl = source.baseUrl;
    o.http.caBundle = source.caBundle;
    o.http.timeoutMs = source.timeoutMs;
    o.http.deadlineMs = source.deadlineMs;
    o.http.hd = source.hd;
    o.http.model = SynthesisConfig::ReadString(source.prefPath, QStringLiteral("MODEL"));
    o.partLimit = SynthesisConfig::ReadInt(source.prefPath, QStringLiteral("PART-LIMIT"),
                                           kServicePartLimit, 100, 1000000);
    return std::make_unique<OpenAiSpeechEngine>(std::move(o));
}

QString OpenAiSpeechEngine::Model() const {
    return SpeechRequest::ModelOf(m_options.http);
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
    if (m_options.partLimit <= kServicePartLimit || !IsOpenAiService(m_options.http.baseUrl))
        return {};
    return QStringLiteral("In pref.ini steht \"PART-LIMIT\" auf %1 Zeichen, die Sprachausgabe von "
                          "OpenAI nimmt aber höchstens %2 Zeichen je Anfrage. Bitte einen Wert "
                          "bis %2 eintragen oder den Eintrag löschen; es wurde nichts gesendet.")
        .arg(m_options.partLimit)
        .arg(kServicePartLimit);
}
