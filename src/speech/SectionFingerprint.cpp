#include "speech/SectionFingerprint.h"

#include "speech/Id3Tag.h"
#include "speech/SectionSynthesis.h"
#include "speech/SpeechEngine.h"
#include "text/NumberText.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr qsizetype kHeaderSize = 10;
// A tag of our own is a few hundred bytes; one this large is no file of ours.
constexpr qsizetype kLargestTagRead = 16 * 1024 * 1024;

} // namespace

QString SectionFingerprint::Of(const ConversionJob& job, const SynthesisSettings& settings,
                               const SpeechEngine& engine) {
    const int partLimit = engine.PartLimit();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(job.text.toUtf8());
    if (!settings.pronunciations.IsEmpty()) {
        const QStringList spoken =
            job.spokenParts.isEmpty()
                ? SectionSynthesis::SpokenParts(job.text, partLimit, settings.pronunciations)
                : job.spokenParts;
        const QString joined = spoken.join(QChar(u'\x1f'));
        // Only when the list changed something, so that a list that does not
        // touch this text leaves the file current.
        if (joined != job.text)
            hash.addData(QByteArray("\x1e") + joined.toUtf8());
    }
    QString fingerprint = QStringLiteral("1;engine=%1;model=%2;voice=%3;speed=%4;parts=%5;text=%6")
                              .arg(SpeechEngine::Describe(settings.engine).key, engine.Model(),
                                   job.voice, NumberText::Fixed(job.speed, 2))
                              .arg(partLimit)
                              .arg(QString::fromLatin1(hash.result().toHex().left(32)));
    // Only when set, so that files made without it stay current.
    if (settings.loudnessLufs)
        fingerprint += QStringLiteral(";loudness=") + NumberText::Fixed(*settings.loudnessLufs, 1);
    return fingerprint;
}

QString SectionFingerprint::Of(const ConversionJob& job, const SynthesisSettings& settings) {
    return Of(job, settings, *SpeechEngine::Create(settings));
}

QString SectionFingerprint::Read(const QString& path) {
    // A pipe or device at the name would block the read; it is no file of ours.
    if (!QFileInfo(path).isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray head = file.read(kHeaderSize);
    const qsizetype size = Id3Tag::TagSize(head);
    if (size <= kHeaderSize || size > kLargestTagRead)
        return {};
    head += file.read(size - kHeaderSize);
    const auto fields = Id3Tag::Read(head);
    return fields ? fields->fingerprint : QString();
}

SectionFingerprint::State SectionFingerprint::StateOf(const ConversionJob& job,
                                                      const SynthesisSettings& settings,
                                                      const SpeechEngine& engine) {
    // Hashing every section of a long document for files that are not
    // there would hold its loading up.
    if (!QFileInfo::exists(job.path))
        return State::Missing;
    return FileState(job.path, Of(job, settings, engine));
}

SectionFingerprint::State SectionFingerprint::FileState(const QString& path,
                                                        const QString& expected) {
    if (!QFileInfo::exists(path))
        return State::Missing;
    const QString stored = Read(path);
    return !stored.isEmpty() && stored == expected ? State::Current : State::Outdated;
}
