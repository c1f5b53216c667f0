#include "speech/OpenAiSpeechEngine.h"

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
    return SpeechRequest::Fetch(text, voice, NumberText::Fixed(speed, 2), m_apiKey, out.mp3,
                                options);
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
