#include "speech/SectionSynthesis.h"

#include "text/NumberText.h"
#include "text/WideSpace.h"
#include "speech/EspeakEngine.h"
#include "speech/Id3Tag.h"
#include "speech/Mp3Join.h"
#include "speech/RealtimeSession.h"
#include "speech/RetryPolicy.h"
#include "speech/TextSplitter.h"
#include "speech/TranscriptCheck.h"

#include <QSaveFile>
#include <QThread>

#include <random>

namespace {

// Waits ms milliseconds unless the run is stopped first.
bool waitUnlessCancelled(int ms, const std::atomic<bool>& cancel) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (cancel.load())
            return false;
        QThread::msleep(static_cast<unsigned long>(std::min(50, ms - waited)));
    }
    return !cancel.load();
}

// One request of the chosen engine; the same answer fields for all of them.
int requestPart(const SynthesisSettings& settings, const SpeechRequest::Options& options,
                const QString& text, const QString& voice, const QString& speed, QByteArray& mp3,
                SpeechRequest::Answer& answer, bool& readDifferently) {
    switch (settings.engine) {
    case SynthesisSettings::Engine::OpenAI:
        return SpeechRequest::Fetch(text, voice, speed, settings.apiKey, mp3, options, &answer);
    case SynthesisSettings::Engine::Realtime: {
        RealtimeSession::Options o;
        o.baseUrl = settings.realtimeUrl;
        o.model = settings.realtimeModel;
        o.apiKey = settings.apiKey;
        o.voice = voice;
        o.speed = RealtimeSession::ClampSpeed(NumberText::ParseLeading(speed));
        o.caBundle = options.caBundle;
        o.timeoutMs = options.timeoutMs;
        o.cancelled = options.cancelled;
        QString transcript;
        QString message;
        if (options.status)
            options.status(QStringLiteral("warte"));
        const int code = RealtimeSession::Synthesize(o, text, mp3, transcript, &message);
        if (code == 0) {
            readDifferently = readDifferently || !TranscriptCheck::Matches(text, transcript);
        } else {
            answer.errorText = message;
            answer.connectionFailed = code == -5 || code == -7 || code == -9;
        }
        return code;
    }
    case SynthesisSettings::Engine::Local: {
        QString message;
        const int code = EspeakEngine::Synthesize(text, NumberText::ParseLeading(speed), mp3,
                                                  &message, options.cancelled);
        if (code != 0)
            answer.errorText = message;
        return code;
    }
    }
    return SpeechRequest::kException;
}

} // namespace

QString SectionSynthesis::ArtistOf(const SynthesisSettings& settings, const QString& voice) {
    return SynthesisSettings::EngineName(settings.engine) + QStringLiteral(", ") + voice;
}

SectionSynthesis::Result SectionSynthesis::Run(const ConversionJob& job,
                                               const SynthesisSettings& settings,
                                               const std::function<void(const QString&)>& status,
                                               const std::atomic<bool>& cancel) {
    Result result;
    // The folder must take the file before anything goes over the network.
    QSaveFile file(job.path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.code = SpeechRequest::kFileFailed;
        return result;
    }

    const QStringList parts = job.text.size() > settings.partLimit
                                  ? TextSplitter::Split(job.text, settings.partLimit)
                                  : QStringList{job.text};
    result.parts = static_cast<int>(parts.size());
    SpeechRequest::Options options = settings.http;
    options.status = status;
    options.cancelled = [&cancel] { return cancel.load(); };
    std::mt19937 rng(std::random_device{}());

    QString voice = job.voice;
    if (settings.engine == SynthesisSettings::Engine::Realtime) {
        // The realtime voices differ: say which one spoke.
        const QString mapped = RealtimeSession::MapVoice(job.voice);
        result.note = mapped == job.voice
                          ? QStringLiteral("Stimme %1").arg(mapped)
                          : QStringLiteral("Stimme %1 statt %2").arg(mapped, job.voice);
        voice = mapped;
        const double speed = NumberText::ParseLeading(job.speed);
        const double clamped = RealtimeSession::ClampSpeed(speed);
        if (clamped != speed) {
            if (!result.note.isEmpty())
                result.note += QStringLiteral(", ");
            result.note += QStringLiteral("Tempo %1 statt %2 (Grenze des Dienstes)")
                               .arg(NumberText::Fixed(clamped, 2), job.speed);
        }
    }

    QList<QByteArray> answers;
    for (qsizetype k = 0; k < parts.size(); ++k) {
        if (parts.size() > 1 && status)
            status(QStringLiteral("Teil %1 von %2").arg(k + 1).arg(parts.size()));
        const QString text = parts.size() > 1 ? WideSpace::Trim(parts[k]) : parts[k];
        QByteArray mp3;
        int code = SpeechRequest::kOk;
        for (int attempt = 0;; ++attempt) {
            SpeechRequest::Answer answer;
            ++result.requests;
            code = requestPart(settings, options, text, job.voice, job.speed, mp3, answer,
                               result.readDifferently);
            result.charactersSent += text.size();
            if (code == SpeechRequest::kOk)
                break;
            result.errorText = answer.errorText;
            result.modelRetired = result.modelRetired || answer.modelRetired;
            if (answer.httpStatus == 429)
                result.rateLimited = true;
            const bool retryable = code != SpeechRequest::kCancelled &&
                                   RetryPolicy::IsRetryable(static_cast<int>(answer.httpStatus),
                                                            answer.connectionFailed);
            if (!retryable || attempt >= RetryPolicy::kMaxRetries)
                break;
            int delay = RetryPolicy::DelayMs(attempt, answer.retryAfterMs, answer.retryAfter, rng);
            if (answer.retryAfterMs.isEmpty() && answer.retryAfter.isEmpty())
                delay = delay * settings.retryBaseDelayMs / RetryPolicy::kBaseDelayMs;
            if (status)
                status(QStringLiteral("Neuer Versuch in %1 s").arg(delay / 1000.0, 0, 'f', 1));
            if (!waitUnlessCancelled(delay, cancel)) {
                code = SpeechRequest::kCancelled;
                break;
            }
        }
        if (code != SpeechRequest::kOk) {
            result.code = code;
            file.cancelWriting();
            return result;
        }
        answers.append(mp3);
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
    whole = Id3Tag::Apply(whole, tag);
    if (file.write(whole) != whole.size() || !file.commit()) {
        result.code = SpeechRequest::kException;
        return result;
    }
    result.errorText.clear();
    return result;
}
