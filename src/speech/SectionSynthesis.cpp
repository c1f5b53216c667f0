#include "speech/SectionSynthesis.h"

#include "files/ReplacingFile.h"
#include "speech/CancelToken.h"
#include "speech/Id3Tag.h"
#include "speech/LoudnessNormaliser.h"
#include "speech/Mp3Join.h"
#include "speech/RetryPolicy.h"
#include "speech/SectionFingerprint.h"
#include "speech/TextSplitter.h"
#include "speech/TranscriptCheck.h"
#include "text/NumberText.h"
#include "text/WideSpace.h"

#include <random>

using Code = SynthesisOutcome::Code;

QString SectionSynthesis::ArtistOf(const SynthesisSettings& settings, const QString& voice) {
    return SynthesisSettings::EngineName(settings.engine) + QStringLiteral(", ") + voice;
}

QStringList SectionSynthesis::WrittenParts(const QString& text, int limit) {
    QStringList parts =
        limit > 0 && text.size() > limit ? TextSplitter::Split(text, limit) : QStringList{text};
    if (parts.size() > 1) {
        for (QString& part : parts)
            part = WideSpace::Trim(part);
    }
    return parts;
}

QStringList SectionSynthesis::SpokenParts(const QString& text, int limit,
                                          const PronunciationList& pronunciations) {
    QStringList parts = WrittenParts(text, limit);
    for (QString& part : parts)
        part = pronunciations.Apply(part);
    return parts;
}

SectionSynthesis::Result SectionSynthesis::Run(const ConversionJob& job, const SpeechEngine& engine,
                                               const SynthesisSettings& settings,
                                               const SpeechEngine::Status& status,
                                               const CancelToken& cancel) {
    Result result;
    // The folder must take the file before anything goes over the network.
    // The name is the program's own, so a link standing there is replaced,
    // never written through.
    ReplacingFile file(job.path);
    if (!file.open()) {
        result.outcome = SynthesisOutcome::Failure(Code::FileFailed, file.errorText());
        return result;
    }

    // Parts are cut from the text as written, once, when the run is planned;
    // the pronunciation list applies to each (a job planned elsewhere is
    // cut here).
    QStringList parts = job.writtenParts;
    QStringList spokenParts = job.spokenParts;
    if (parts.isEmpty() || parts.size() != spokenParts.size()) {
        parts = WrittenParts(job.text, engine.PartLimit());
        spokenParts.clear();
        for (const QString& part : parts)
            spokenParts << settings.pronunciations.Apply(part);
    }
    result.parts = static_cast<int>(parts.size());
    const QString voice = engine.SpeakingVoice(job.voice);
    const double speed = engine.SpeakingSpeed(job.speed);
    result.note = engine.AdaptationNote(job.voice, job.speed);
    const bool namesSection = SpeechEngine::Describe(settings.engine).namesSection;
    std::mt19937 rng(std::random_device{}());

    // One reading of a part, tried again as long as the engine says that may help.
    const auto speak = [&](const QString& text, SpokenPart& spoken) {
        SynthesisOutcome outcome;
        for (int attempt = 0;; ++attempt) {
            ++result.requests;
            outcome = engine.Speak(text, voice, speed, cancel, spoken, status);
            result.charactersSent += text.size();
            result.rateLimited = result.rateLimited || outcome.rateLimited;
            if (outcome.ok() || !RetryPolicy::ShouldRetry(outcome, attempt))
                return outcome;
            int delay = RetryPolicy::DelayMs(attempt, outcome, rng);
            if (outcome.retryAfterMs < 0)
                delay = delay * settings.retryBaseDelayMs / RetryPolicy::kBaseDelayMs;
            if (status)
                status(QStringLiteral("Neuer Versuch in %1 s").arg(delay / 1000.0, 0, 'f', 1));
            if (!cancel.WaitFor(delay))
                return SynthesisOutcome::Failure(Code::Cancelled);
        }
    };
    // Engines that read a section in many short parts name the section and
    // part in their messages; the others keep their own wording.
    const auto located = [&](SynthesisOutcome outcome, qsizetype k) {
        if (!namesSection || outcome.message.isEmpty() || outcome.cancelled())
            return outcome;
        QString where = job.section >= 0 ? QStringLiteral("Abschnitt %1").arg(job.section + 1)
                                         : QStringLiteral("Ganzer Text");
        if (!job.title.trimmed().isEmpty())
            where += QStringLiteral(" „%1“").arg(job.title.trimmed());
        if (parts.size() > 1)
            where += QStringLiteral(", Teil %1 von %2").arg(k + 1).arg(parts.size());
        outcome.message = where + QStringLiteral(": ") + outcome.message;
        return outcome;
    };

    QList<QByteArray> answers;
    std::vector<PcmAudio> sounds; // the parts' sound before encoding, for the loudness
    for (qsizetype k = 0; k < parts.size();) {
        if (parts.size() > 1 && status)
            status(QStringLiteral("Teil %1 von %2").arg(k + 1).arg(parts.size()));
        const QString written = parts[k];
        const QString text = spokenParts[k];
        SpokenPart spoken;
        SynthesisOutcome outcome = speak(text, spoken);
        if (!outcome.ok() && outcome.incomplete && written.size() >= kMinSplitLength) {
            // The answer broke off: what came is no whole reading. Two
            // halves fit where the whole did not.
            const QStringList halves = TextSplitter::Split(written, int((written.size() + 1) / 2));
            if (halves.size() > 1) {
                parts.removeAt(k);
                spokenParts.removeAt(k);
                for (qsizetype h = 0; h < halves.size(); ++h) {
                    parts.insert(k + h, WideSpace::Trim(halves[h]));
                    spokenParts.insert(k + h, settings.pronunciations.Apply(parts[k + h]));
                }
                ++result.splits;
                result.parts = static_cast<int>(parts.size());
                continue;
            }
        }
        if (!outcome.ok() && outcome.retryable && RetryPolicy::WaitTooLong(outcome)) {
            // Named first: it is what the user can act on.
            const QString wait = RetryPolicy::WaitTooLongText(outcome.retryAfterMs);
            outcome.message =
                outcome.message.isEmpty() ? wait : wait + QStringLiteral("\n\n") + outcome.message;
        }
        if (!outcome.ok()) {
            result.outcome = located(outcome, k);
            file.cancelWriting();
            return result;
        }
        if (spoken.transcript) {
            // Read again while the reading is not word for word; the one
            // closest to the text is kept.
            int distance = TranscriptCheck::Distance(text, *spoken.transcript);
            for (int again = 0;
                 again < settings.rereads && !TranscriptCheck::IsVerbatim(distance, text);
                 ++again) {
                ++result.rereadings;
                if (status)
                    status(QStringLiteral("Teil %1 wird erneut gelesen").arg(k + 1));
                SpokenPart other;
                const SynthesisOutcome retry = speak(text, other);
                if (retry.cancelled()) {
                    result.outcome = retry;
                    file.cancelWriting();
                    return result;
                }
                // A failed reading changes nothing: the one kept is whole.
                if (!retry.ok() || !other.transcript)
                    break;
                const int d = TranscriptCheck::Distance(text, *other.transcript);
                if (d < distance) {
                    distance = d;
                    spoken = std::move(other);
                }
            }
            if (!TranscriptCheck::IsVerbatim(distance, text))
                result.readDifferently = true;
        }
        answers.append(spoken.mp3);
        if (settings.loudnessLufs)
            sounds.push_back(std::move(spoken.pcm));
        ++k;
    }
    QByteArray whole = answers.size() == 1 ? answers.constFirst() : Mp3Join::Join(answers);
    if (settings.loudnessLufs) {
        LoudnessNormaliser::Outcome even =
            LoudnessNormaliser::Section(whole, sounds, *settings.loudnessLufs);
        if (!even.ok()) {
            result.outcome = SynthesisOutcome::Failure(Code::InternalError, even.error);
            file.cancelWriting();
            return result;
        }
        whole = std::move(even.mp3);
        if (!even.note.isEmpty())
            result.note += (result.note.isEmpty() ? QString() : QStringLiteral(", ")) + even.note;
    }
    Id3Tag::Fields tag;
    tag.title = job.title.isEmpty() ? settings.documentName : job.title;
    tag.album = settings.documentName;
    tag.artist = ArtistOf(settings, voice);
    if (job.section >= 0) {
        tag.track = job.section + 1;
        tag.trackCount = settings.sectionCount;
    }
    tag.fingerprint = SectionFingerprint::Of(job, settings, engine);
    whole = Id3Tag::Apply(whole, tag);
    // A full disk, a used-up quota, a drive gone read-only: said in words,
    // and the earlier file stays.
    if (!file.write(whole) || !file.commit())
        result.outcome = SynthesisOutcome::Failure(Code::FileFailed, file.errorText());
    return result;
}
