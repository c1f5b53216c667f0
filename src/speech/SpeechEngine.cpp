#include "speech/SpeechEngine.h"

#include "speech/EspeakEngine.h"
#include "speech/OpenAiSpeechEngine.h"
#include "speech/RealtimeEngine.h"
#include "text/NumberText.h"

#include <QRegularExpression>

#include <mutex>

namespace {

std::mutex tableMutex;

// Every engine the program knows: a new one is a class and a line here.
QList<SpeechEngine::Description>& table() {
    static QList<SpeechEngine::Description> list = {
        OpenAiSpeechEngine::Describe(),
        RealtimeEngine::Describe(),
        EspeakEngine::Describe(),
    };
    return list;
}

QList<SpeechEngine::Description> engines() {
    std::lock_guard lock(tableMutex);
    return table();
}

// One list of voice names of every engine, in table order, each name once.
QStringList voicesOf(QStringList SpeechEngine::Description::*list) {
    QStringList voices;
    for (const SpeechEngine::Description& e : engines())
        for (const QString& voice : e.*list)
            if (!voices.contains(voice))
                voices << voice;
    return voices;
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

void SpeechEngine::Register(const Description& engine) {
    std::lock_guard lock(tableMutex);
    QList<Description>& list = table();
    for (Description& e : list) {
        if (e.key == engine.key) {
            e = engine;
            return;
        }
    }
    list.append(engine);
}

std::optional<SpeechEngine::Description> SpeechEngine::Find(const QString& key) {
    const QString wanted = key.trimmed();
    if (wanted.isEmpty())
        return std::nullopt;
    for (const Description& e : engines())
        if (wanted.compare(e.key, Qt::CaseInsensitive) == 0 ||
            e.aliases.contains(wanted, Qt::CaseInsensitive))
            return e;
    return std::nullopt;
}

SpeechEngine::Description SpeechEngine::Describe(const QString& key) {
    return Find(key).value_or(engines().constFirst());
}

SpeechEngine::Description SpeechEngine::Keyless() {
    const QList<Description> all = engines();
    for (const Description& e : all)
        if (!e.needsKey)
            return e;
    return all.constFirst();
}

QString SpeechEngine::KeyList(const QString& lastJoin) {
    QStringList keys;
    for (const Description& e : engines())
        keys << e.key;
    if (lastJoin.isEmpty() || keys.size() < 2)
        return keys.join(QStringLiteral(", "));
    const QString last = keys.takeLast();
    return keys.join(QStringLiteral(", ")) + u' ' + lastJoin + u' ' + last;
}

QString SpeechEngine::AliasList() {
    QStringList aliases;
    for (const Description& e : engines())
        aliases << e.aliases;
    return aliases.join(QStringLiteral(", "));
}

QStringList SpeechEngine::OfferedVoices() {
    return voicesOf(&Description::offeredVoices);
}

QStringList SpeechEngine::KnownVoices() {
    return voicesOf(&Description::voices);
}

std::shared_ptr<const SpeechEngine> SpeechEngine::Create(const QString& key,
                                                         const EngineSource& source) {
    return Describe(key).create(source);
}
