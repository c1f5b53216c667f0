#include "speech/SpeechEngine.h"

#include "speech/EspeakEngine.h"
#include "speech/OpenAiSpeechEngine.h"
#include "speech/RealtimeEngine.h"
#include "text/NumberText.h"

#include <QRegularExpression>

namespace {

// Every engine the program knows: a new one is a class and a line here.
const QList<SpeechEngine::Description>& engines() {
    static const QList<SpeechEngine::Description> list = {
        OpenAiSpeechEngine::Describe(),
        RealtimeEngine::Describe(),
        EspeakEngine::Describe(),
    };
    return list;
}

} // namespace

QString SpeechEngine::AdaptationNote(const QString&, double speed) const {
    const double spoken = SpeakingSpeed(speed);
    if (spoken == speed)
        return {};
    return QStringLiteral("Tempo %1 statt %2 (Grenze des Dienstes)")
        .arg(NumberText::Fixed(spoken, 2), NumberText::Fixed(speed, 2));
}

bool SpeechEngine::Description::IsRetired(const QString& model, const QDate& today) const {
    if (!retiredOn.isValid() || !today.isValid() || today < retiredOn)
        return false;
    static const QRegularExpression snapshot(QStringLiteral("-\\d{4}-\\d{2}-\\d{2}$"));
    QString name = model.trimmed().toLower();
    if (!retiredModels.contains(name))
        name.remove(snapshot);
    return retiredModels.contains(name);
}

QList<SpeechEngine::Description> SpeechEngine::All() {
    return engines();
}

std::optional<SpeechEngine::Description> SpeechEngine::Find(const QString& key) {
    for (const Description& e : engines())
        if (key.trimmed().compare(e.key, Qt::CaseInsensitive) == 0)
            return e;
    return std::nullopt;
}

SpeechEngine::Description SpeechEngine::Describe(const QString& key) {
    return Find(key).value_or(engines().constFirst());
}

std::unique_ptr<SpeechEngine> SpeechEngine::Create(const SynthesisSettings& settings) {
    return Describe(settings.engine).create(settings);
}
