#include "speech/SpeechEngine.h"

#include "speech/EspeakEngine.h"
#include "speech/OpenAiSpeechEngine.h"
#include "speech/RealtimeEngine.h"
#include "text/NumberText.h"

namespace {

using Engine = SynthesisSettings::Engine;

struct Entry {
    SpeechEngine::Description description;
    std::unique_ptr<SpeechEngine> (*create)(const SynthesisSettings&);
};

template <typename E> std::unique_ptr<SpeechEngine> make(const SynthesisSettings& settings) {
    return std::make_unique<E>(settings);
}

// Every engine the program knows: a new one is a class and a line here.
const QList<Entry>& engines() {
    static const QList<Entry> list = {
        {{Engine::OpenAI, QStringLiteral("openai"), QStringLiteral("OpenAI Sprachausgabe"), true},
         &make<OpenAiSpeechEngine>},
        {{Engine::Realtime, QStringLiteral("realtime"), QStringLiteral("OpenAI Realtime"), true},
         &make<RealtimeEngine>},
        {{Engine::Local, QStringLiteral("local"), QStringLiteral("Lokal (offline)"), false},
         &make<EspeakEngine>},
    };
    return list;
}

const Entry& entry(Engine engine) {
    for (const Entry& e : engines())
        if (e.description.engine == engine)
            return e;
    return engines().constFirst();
}

} // namespace

QString SpeechEngine::AdaptationNote(const QString&, const QString& speedText) const {
    const double speed = NumberText::ParseLeading(speedText);
    const double spoken = SpeakingSpeed(speed);
    if (spoken == speed)
        return {};
    return QStringLiteral("Tempo %1 statt %2 (Grenze des Dienstes)")
        .arg(NumberText::Fixed(spoken, 2), speedText);
}

QList<SpeechEngine::Description> SpeechEngine::All() {
    QList<Description> all;
    for (const Entry& e : engines())
        all.append(e.description);
    return all;
}

SpeechEngine::Description SpeechEngine::Describe(SynthesisSettings::Engine engine) {
    return entry(engine).description;
}

std::unique_ptr<SpeechEngine> SpeechEngine::Create(const SynthesisSettings& settings) {
    return entry(settings.engine).create(settings);
}
