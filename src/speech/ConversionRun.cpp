#include "speech/ConversionRun.h"

#include "files/StaleTemporaryFiles.h"
#include "speech/AccountRefusal.h"
#include "speech/CancelToken.h"
#include "speech/SpeechEngine.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <condition_variable>
#include <mutex>
#include <optional>

ConversionRun::Summary ConversionRun::Execute(const std::vector<ConversionJob>& jobs,
                                              const SynthesisSettings& settings,
                                              const Callbacks& callbacks,
                                              const CancelToken& cancel) {
    Summary summary;
    QElapsedTimer clock;
    clock.start();
    const int count = static_cast<int>(jobs.size());
    // What a killed run left in the folders is cleared first.
    QStringList paths;
    for (const ConversionJob& job : jobs)
        paths.append(job.path);
    StaleTemporaryFiles::RemoveBeside(paths);
    const std::unique_ptr<SpeechEngine> engine = SpeechEngine::Create(settings);
    if (const QString refusal = engine->Refusal(); !refusal.isEmpty()) {
        // Nothing goes out: the first job carries the one message, the
        // others are not begun.
        if (count > 0) {
            SectionSynthesis::Result result;
            result.outcome =
                SynthesisOutcome::Failure(SynthesisOutcome::Code::RequestFailed, refusal);
            if (callbacks.starting)
                callbacks.starting(0, jobs.front());
            summary.failed.append(jobs.front().section + 1);
            if (callbacks.errorBox)
                callbacks.errorBox(refusal);
            if (callbacks.finished)
                callbacks.finished(0, jobs.front(), result);
        }
        summary.skipped = count - static_cast<int>(summary.failed.size());
        summary.milliseconds = clock.elapsed();
        return summary;
    }

    std::mutex mutex;
    std::condition_variable changed;
    int next = 0;
    int active = 0;
    int allowed = std::clamp(settings.parallel, 1, engine->MaxParallel());
    bool startNoMore = false;
    std::vector<char> started(jobs.size(), 0);
    std::vector<std::optional<SectionSynthesis::Result>> results(jobs.size());
    std::atomic<int> reportedNext{0};
    // A stop wakes every wait below at once.
    const CancelToken::Listener wake = cancel.OnCancel([&] {
        std::lock_guard lock(mutex);
        changed.notify_all();
    });

    auto worker = [&] {
        for (;;) {
            int index;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] {
                    return cancel.IsCancelled() || startNoMore || next >= count || active < allowed;
                });
                if (cancel.IsCancelled() || startNoMore || next >= count)
                    return;
                index = next++;
                ++active;
                started[static_cast<size_t>(index)] = 1;
            }
            changed.notify_all();
            const auto status = [&, index](const QString& text) {
                if (reportedNext.load() == index && callbacks.status)
                    callbacks.status(text);
            };
            const ConversionJob& job = jobs[static_cast<size_t>(index)];
            SectionSynthesis::Result result;
            if (job.unchanged)
                result.unchanged = true; // its file stays; nothing is sent
            else
                result = SectionSynthesis::Run(job, *engine, settings, status, cancel);
            {
                std::lock_guard lock(mutex);
                --active;
                // The service asked for fewer requests at once: for the rest
                // of the run, it gets them.
                if (result.rateLimited && allowed > 1)
                    --allowed;
                if (result.outcome.stopsRun())
                    startNoMore = true;
                results[static_cast<size_t>(index)] = std::move(result);
            }
            changed.notify_all();
        }
    };
    QThreadPool workers;
    const int threads = std::min(allowed, count);
    workers.setMaxThreadCount(std::max(1, threads));
    QList<QFuture<void>> running;
    for (int i = 0; i < threads; ++i)
        running.append(QtConcurrent::run(&workers, worker));

    // Reports in job order, on the calling thread.
    for (int index = 0; index < count; ++index) {
        const size_t i = static_cast<size_t>(index);
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] {
                return started[i] ||
                       ((cancel.IsCancelled() || startNoMore) && active == 0 && next <= index);
            });
            if (!started[i])
                break;
        }
        if (callbacks.starting)
            callbacks.starting(index, jobs[i]);
        SectionSynthesis::Result result;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return results[i].has_value(); });
            result = *results[i];
        }
        const ConversionJob& job = jobs[i];
        const SynthesisOutcome& outcome = result.outcome;
        summary.characters += result.charactersSent;
        summary.requests += result.requests;
        summary.rereadings += result.rereadings;
        summary.modelRetired = summary.modelRetired || outcome.modelRetired;
        // Sections under way when the account was refused fail the same way:
        // the service's words are shown for the first one only.
        const bool refusalShown = summary.refusal != SynthesisOutcome::Refusal::None;
        if (summary.refusal == SynthesisOutcome::Refusal::None)
            summary.refusal = outcome.refusal;
        if (result.unchanged) {
            ++summary.unchanged;
        } else if (outcome.ok()) {
            ++summary.converted;
        } else if (outcome.cancelled()) {
            ++summary.cancelled;
        } else {
            summary.failed.append(job.section + 1);
            if (outcome.contentFiltered)
                summary.filtered.append(job.section + 1);
            const bool repeated =
                refusalShown && outcome.refusal != SynthesisOutcome::Refusal::None;
            if (!outcome.message.isEmpty() && !outcome.modelRetired && !repeated &&
                callbacks.errorBox)
                callbacks.errorBox(outcome.message);
        }
        if (callbacks.finished)
            callbacks.finished(index, job, result);
        reportedNext = index + 1;
    }
    workers.waitForDone();
    summary.skipped = count - summary.converted - summary.unchanged - summary.cancelled -
                      static_cast<int>(summary.failed.size());
    summary.milliseconds = clock.elapsed();
    return summary;
}

QString ConversionRun::SummaryText(const Summary& summary) {
    QStringList parts;
    parts << QStringLiteral("%1 umgewandelt").arg(summary.converted);
    if (summary.unchanged > 0)
        parts << QStringLiteral("%1 unverändert").arg(summary.unchanged);
    const auto numbers = [](const QList<int>& sections) {
        QStringList list;
        for (int n : sections)
            list << (n > 0 ? QString::number(n) : QStringLiteral("ganzer Text"));
        return list.join(QStringLiteral(", "));
    };
    if (!summary.failed.isEmpty())
        parts << QStringLiteral("%1 fehlgeschlagen (Nr. %2)")
                     .arg(summary.failed.size())
                     .arg(numbers(summary.failed));
    if (!summary.filtered.isEmpty())
        parts << QStringLiteral("davon vom Inhaltsfilter des Dienstes nicht vorgelesen: Nr. %1")
                     .arg(numbers(summary.filtered));
    if (summary.cancelled > 0)
        parts << QStringLiteral("%1 abgebrochen").arg(summary.cancelled);
    if (summary.skipped > 0)
        parts << QStringLiteral("%1 nicht begonnen").arg(summary.skipped);
    if (summary.rereadings > 0)
        parts << QStringLiteral("%1 erneut gelesen").arg(summary.rereadings);
    parts << QStringLiteral("%1 Zeichen gesendet").arg(summary.characters);
    const qint64 seconds = (summary.milliseconds + 500) / 1000;
    parts << (seconds >= 60 ? QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60)
                            : QStringLiteral("%1 s").arg(seconds));
    if (summary.refusal != SynthesisOutcome::Refusal::None)
        return QStringLiteral("Angehalten, weil %1: ").arg(AccountRefusal::Why(summary.refusal)) +
               parts.join(QStringLiteral(", "));
    return QStringLiteral("Fertig: ") + parts.join(QStringLiteral(", "));
}

QString ConversionRun::RetiredMessage() {
    return QStringLiteral(
        "OpenAI hat die Sprachausgabe-Schnittstelle (/v1/audio/speech) mit ihren Modellen "
        "abgeschaltet; der Dienst kennt das Modell nicht mehr. Die Umwandlung wurde "
        "angehalten.\n\nMit \"OpenAI Realtime\" (gpt-realtime-2.1-mini) lassen sich die Texte "
        "weiter vertonen, mit \"Lokal (offline)\" ganz ohne Dienst.");
}
