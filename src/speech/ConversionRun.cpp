#include "speech/ConversionRun.h"

#include "files/StaleTemporaryFiles.h"
#include "speech/AccountRefusal.h"
#include "speech/CancelToken.h"
#include "speech/PartCache.h"
#include "speech/ServiceErrorText.h"
#include "speech/SpeechEngine.h"
#include "text/NumberText.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <condition_variable>
#include <mutex>
#include <optional>

namespace {

// Nothing goes out when the engine refuses its settings: the first job
// carries the one message, the others are not begun.
void refuseAll(const std::vector<ConversionJob>& jobs, const QString& refusal,
               const ConversionRun::Callbacks& callbacks, ConversionRun::Summary& summary) {
    const int count = static_cast<int>(jobs.size());
    if (count > 0) {
        SectionSynthesis::Result result;
        result.outcome = SynthesisOutcome::Failure(SynthesisOutcome::Code::RequestFailed, refusal);
        if (callbacks.starting)
            callbacks.starting(0, jobs.front());
        summary.failed.append(jobs.front().section + 1);
        if (callbacks.errorBox)
            callbacks.errorBox(refusal);
        if (callbacks.finished)
            callbacks.finished(0, jobs.front(), result);
    }
    summary.skipped = count - static_cast<int>(summary.failed.size());
}

// The workers that run the jobs, up to `allowed` at once, and what they
// leave for the reports: who started, and each job's result.
class JobPool {
public:
    JobPool(const std::vector<ConversionJob>& jobs, const SpeechEngine& engine,
            const SynthesisSettings& settings, const ConversionRun::Callbacks& callbacks,
            const CancelToken& cancel, PartCache* cache)
        : m_jobs(jobs), m_engine(engine), m_settings(settings), m_callbacks(callbacks),
          m_cancel(cancel), m_cache(cache), m_count(static_cast<int>(jobs.size())),
          m_allowed(std::clamp(settings.parallel, 1, engine.MaxParallel())),
          m_started(jobs.size(), 0), m_results(jobs.size()),
          // A stop wakes every wait below at once.
          m_wake(cancel.OnCancel([this] {
              std::lock_guard lock(m_mutex);
              m_changed.notify_all();
          })) {}

    void Start() {
        const int threads = std::min(m_allowed, m_count);
        m_workers.setMaxThreadCount(std::max(1, threads));
        for (int i = 0; i < threads; ++i)
            m_running.append(QtConcurrent::run(&m_workers, [this] { work(); }));
    }

    // Waits until job index has started, or will not start (false).
    bool WaitStarted(int index) {
        const size_t i = static_cast<size_t>(index);
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] {
            return m_started[i] ||
                   ((m_cancel.StartsNoMore() || m_startNoMore) && m_active == 0 && m_next <= index);
        });
        return m_started[i] != 0;
    }

    // Waits for job index's result.
    SectionSynthesis::Result WaitResult(int index) {
        const size_t i = static_cast<size_t>(index);
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_results[i].has_value(); });
        return *m_results[i];
    }

    // Progress texts go out only for the job reported next.
    void Reported(int index) { m_reportedNext = index + 1; }
    void Finish() { m_workers.waitForDone(); }

private:
    // Takes the next job while the run may start one, runs it, files its result.
    void work() {
        for (;;) {
            int index;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] {
                    return m_cancel.StartsNoMore() || m_startNoMore || m_next >= m_count ||
                           m_active < m_allowed;
                });
                if (m_cancel.StartsNoMore() || m_startNoMore || m_next >= m_count)
                    return;
                index = m_next++;
                ++m_active;
                reportUnderWay();
                m_started[static_cast<size_t>(index)] = 1;
            }
            m_changed.notify_all();
            SectionSynthesis::Result result = run(index);
            {
                std::lock_guard lock(m_mutex);
                --m_active;
                reportUnderWay();
                // The service asked for fewer requests at once: for the rest
                // of the run, it gets them.
                if (result.rateLimited && m_allowed > 1)
                    --m_allowed;
                if (result.outcome.stopsRun())
                    m_startNoMore = true;
                m_results[static_cast<size_t>(index)] = std::move(result);
            }
            m_changed.notify_all();
        }
    }

    // Under the lock, so that the counts arrive in the order they change.
    void reportUnderWay() const {
        if (m_callbacks.underWay)
            m_callbacks.underWay(m_active);
    }

    SectionSynthesis::Result run(int index) {
        const ConversionJob& job = m_jobs[static_cast<size_t>(index)];
        SectionSynthesis::Result result;
        if (job.unchanged) {
            result.unchanged = true; // its file stays; nothing is sent
            return result;
        }
        const auto status = [this, index](const QString& text) {
            if (m_reportedNext.load() == index && m_callbacks.status)
                m_callbacks.status(text);
        };
        return SectionSynthesis::Run(job, m_engine, m_settings, status, m_cancel, m_cache);
    }

    const std::vector<ConversionJob>& m_jobs;
    const SpeechEngine& m_engine;
    const SynthesisSettings& m_settings;
    const ConversionRun::Callbacks& m_callbacks;
    const CancelToken& m_cancel;
    PartCache* m_cache;
    const int m_count;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_next = 0;
    int m_active = 0;
    int m_allowed;
    bool m_startNoMore = false;
    std::vector<char> m_started;
    std::vector<std::optional<SectionSynthesis::Result>> m_results;
    std::atomic<int> m_reportedNext{0};
    CancelToken::Listener m_wake;
    QThreadPool m_workers;
    QList<QFuture<void>> m_running;
};

// Adds one job's result to the summary; its failure's words go to the
// error box unless they repeat what was shown.
void count(const ConversionJob& job, const SectionSynthesis::Result& result,
           const ConversionRun::Callbacks& callbacks, ConversionRun::Summary& summary) {
    const SynthesisOutcome& outcome = result.outcome;
    summary.characters += result.charactersSent;
    summary.requests += result.requests;
    summary.rereadings += result.rereadings;
    summary.reused += result.reused;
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
        const bool repeated = refusalShown && outcome.refusal != SynthesisOutcome::Refusal::None;
        if (!outcome.message.isEmpty() && !outcome.modelRetired && !repeated && callbacks.errorBox)
            callbacks.errorBox(ServiceErrorText::Explained(outcome));
    }
}

} // namespace

ConversionRun::Summary ConversionRun::Execute(const std::vector<ConversionJob>& jobs,
                                              const SpeechEngine& engine,
                                              const SynthesisSettings& settings,
                                              const Callbacks& callbacks, const CancelToken& cancel,
                                              PartCache* cache) {
    Summary summary;
    QElapsedTimer clock;
    clock.start();
    const int count = static_cast<int>(jobs.size());
    // What a killed run left in the folders is cleared first.
    QStringList paths;
    for (const ConversionJob& job : jobs)
        paths.append(job.path);
    StaleTemporaryFiles::RemoveBeside(paths);
    summary.spokenHere = !engine.Info().paid && !engine.Info().needsKey;
    if (const QString refusal = engine.Refusal(); !refusal.isEmpty()) {
        refuseAll(jobs, refusal, callbacks, summary);
        summary.milliseconds = clock.elapsed();
        return summary;
    }

    JobPool pool(jobs, engine, settings, callbacks, cancel, cache);
    pool.Start();
    // Reports in job order, on the calling thread.
    for (int index = 0; index < count && pool.WaitStarted(index); ++index) {
        const ConversionJob& job = jobs[static_cast<size_t>(index)];
        if (callbacks.starting)
            callbacks.starting(index, job);
        const SectionSynthesis::Result result = pool.WaitResult(index);
        ::count(job, result, callbacks, summary);
        if (callbacks.finished)
            callbacks.finished(index, job, result);
        pool.Reported(index);
    }
    pool.Finish();
    if (cache)
        summary.cacheNote = cache->TakeMessage();
    summary.skipped = count - summary.converted - summary.unchanged - summary.cancelled -
                      static_cast<int>(summary.failed.size());
    summary.stopped = cancel.StartsNoMore() && (summary.cancelled > 0 || summary.skipped > 0);
    summary.milliseconds = clock.elapsed();
    return summary;
}

ConversionRun::Summary ConversionRun::Refuse(const std::vector<ConversionJob>& jobs,
                                             const QString& refusal, const Callbacks& callbacks) {
    Summary summary;
    refuseAll(jobs, refusal, callbacks, summary);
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
    if (summary.reused > 0)
        parts << (summary.reused == 1
                      ? QStringLiteral("1 Teil aus dem Zwischenspeicher")
                      : QStringLiteral("%1 Teile aus dem Zwischenspeicher").arg(summary.reused));
    parts << (summary.spokenHere ? QStringLiteral("%1 Zeichen gesprochen")
                                 : QStringLiteral("%1 Zeichen gesendet"))
                 .arg(NumberText::GermanCount(summary.characters));
    const qint64 seconds = (summary.milliseconds + 500) / 1000;
    parts << (seconds >= 60 ? QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60)
                            : QStringLiteral("%1 s").arg(seconds));
    // The cache's note follows the figures once, as a sentence of its own.
    const QString note = summary.cacheNote.isEmpty() ? QString() : u' ' + summary.cacheNote;
    if (summary.refusal != SynthesisOutcome::Refusal::None)
        return QStringLiteral("Angehalten, weil %1: ").arg(AccountRefusal::Why(summary.refusal)) +
               parts.join(QStringLiteral(", ")) + note;
    return (summary.stopped ? QStringLiteral("Angehalten: ") : QStringLiteral("Fertig: ")) +
           parts.join(QStringLiteral(", ")) + note;
}
