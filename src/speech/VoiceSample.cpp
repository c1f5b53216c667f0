#include "speech/VoiceSample.h"

#include "files/ReplacingFile.h"
#include "settings/Settings.h"
#include "speech/SpeechEngine.h"
#include "text/NumberText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

QString VoiceSample::Sentence() {
    return QStringLiteral("Guten Tag! So klingt diese Stimme, wenn sie Ihnen Ihre Texte vorliest.");
}

QString VoiceSample::CachePath(const SynthesisSettings& settings, const QString& voice,
                               const QString& speed) {
    // The names come from settings and documents; hashed, they never reach
    // outside the cache folder.
    const QString key =
        QStringList{SpeechEngine::Describe(settings.engine).key,
                    SpeechEngine::Create(settings)->Model(), voice, speed, Sentence()}
            .join(QChar(u'\x1f'));
    const QByteArray hash =
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return Settings::CacheHome() + QStringLiteral("/sprechwerk/probe-") +
           QString::fromLatin1(hash) + QStringLiteral(".mp3");
}

SynthesisOutcome VoiceSample::Make(const SynthesisSettings& settings, const QString& voice,
                                   const QString& speed, const CancelToken& cancel, QString& path) {
    path = CachePath(settings, voice, speed);
    if (QFileInfo(path).size() > 0)
        return SynthesisOutcome::Success();
    const std::unique_ptr<SpeechEngine> engine = SpeechEngine::Create(settings);
    SpokenPart spoken;
    const SynthesisOutcome outcome =
        engine->Speak(Sentence(), engine->SpeakingVoice(voice),
                      engine->SpeakingSpeed(NumberText::ParseLeading(speed)), cancel, spoken);
    if (!outcome.ok())
        return outcome;
    QDir().mkpath(QFileInfo(path).absolutePath());
    ReplacingFile file(path);
    if (!file.open())
        return SynthesisOutcome::Failure(SynthesisOutcome::Code::FileFailed);
    if (!file.write(spoken.mp3) || !file.commit())
        return SynthesisOutcome::Failure(SynthesisOutcome::Code::InternalError);
    return outcome;
}
