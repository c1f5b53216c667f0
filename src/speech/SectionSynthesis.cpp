#include "speech/SectionSynthesis.h"

#include "files/ReplacingFile.h"
#include "speech/CancelToken.h"
#include "speech/Id3Tag.h"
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

QStringList SectionSynthesis::SpokenParts(const QString& text, int limit,
                                          const PronunciationList& pronunciations) {
    QStringList parts =
        limit > 0 && text.size() > limit ? TextSplitter::Split(text, limit) : QStringList{text};
    const bool several = parts.size() > 1;
    for (QString& part : parts)
        part = pronunciations.Apply(several ? WideSpace::Trim(part) : part);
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
        result.outcome = SynthesisOutcome::Failure(Code::FileFailed);
        return result;
    }

    // The list applies after the split, so parts are cut from the text as
    // written.
    const QStringList parts = SpokenParts(job.text, engine.PartLimit(), settings.pronunciations);
    result.parts = static_cast<int>(parts.size());
    const QString voice = engine.SpeakingVoice(job.voice);
    const double speed = engine.SpeakingSpeed(NumberText::ParseLeading(job.speed));
    result.note = engine.AdaptationNote(job.voice, job.speed);
    std::mt19937 rng(std::random_device{}());

    QList<QByteArray> answers;
    for (qsizetype k = 0; k < parts.size(); ++k) {
        if (parts.size() > 1 && status)
            status(QStringLiteral("Teil %1 von %2").arg(k + 1).arg(parts.size()));
        const QString& text = parts[k];
        SpokenPart spoken;
        SynthesisOutcome outcome;
        for (int attempt = 0;; ++attempt) {
            ++result.requests;
            outcome = engine.Speak(text, voice, speed, cancel, spoken, status);
            result.charactersSent += text.size();
            if (outcome.ok())
                break;
            result.rateLimited = result.rateLimited || outcome.rateLimited;
            if (!RetryPolicy::ShouldRetry(outcome, attempt))
                break;
            int delay = RetryPolicy::DelayMs(attempt, outcome, rng);
            if (outcome.retryAfterMs < 0)
                delay = delay * settings.retryBaseDelayMs / RetryPolicy::kBaseDelayMs;
            if (status)
                status(QStringLiteral("Neuer Versuch in %1 s").arg(delay / 1000.0, 0, 'f', 1));
            if (!cancel.WaitFor(delay)) {
                outcome = SynthesisOutcome::Failure(Code::Cancelled);
                break;
            }
        }
        if (!outcome.ok() && outcome.retryable && RetryPolicy::WaitTooLong(outcome)) {
            // Named first: it is what the user can act on.
            const QString wait = RetryPolicy::WaitTooLongText(outcome.retryAfterMs);
            outcome.message =
                outcome.message.isEmpty() ? wait : wait + QStringLiteral("\n\n") + outcome.message;
        }
        if (!outcome.ok()) {
            result.outcome = outcome;
            file.cancelWriting();
            return result;
        }
        if (spoken.transcript && !TranscriptCheck::Matches(text, *spoken.transcript))
            result.readDifferently = true;
        answers.append(spoken.mp3);
    }

    QByteArray whole = answers.size() == 1 ? answers.constFirst() : Mp3Join::Join(answers);
    Id3Tag::Fields tag;
    tag.title = job.title.isEmpty() ? settings.documentName : job.title;
    tag.album = settings.documentName;
    tag.artist = ArtistOf(settings, voice);
    if (job.section >= 0) {
        tag.track = job.section + 1;
        tag.trackCount = settings.sectionCount;
    }
    tag.fingerprint = SectionFingerprint::Of(job, settings);
    whole = Id3Tag::Apply(whole, tag);
    if (!file.write(whole) || !file.commit())
        result.outcome = SynthesisOutcome::Failure(Code::InternalError);
    return result;
}
