#include "speech/ConversionRun.h"

#include <QElapsedTimer>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// Waits for pred, looking again now and then: the cancel flag is set
// without a notification.
template <typename Pred>
void waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Pred pred) {
    while (!pred())
        cv.wait_for(lock, std::chrono::milliseconds(50));
}

} // namespace

ConversionRun::Summary ConversionRun::Execute(const std::vector<ConversionJob>& jobs,
                                              const SynthesisSettings& settings,
                                              const Callbacks& callbacks,
                                              const std::atomic<bool>& cancel) {
    Summary summary;
    QElapsedTimer clock;
    clock.start();
    const int count = static_cast<int>(jobs.size());

    std::mutex mutex;
    std::condition_variable changed;
    int next = 0;
    int active = 0;
    int allowed = std::max(1, settings.parallel);
    bool startNoMore = false;
    std::vector<char> started(jobs.size(), 0);
    std::vector<std::optional<SectionSynthesis::Result>> results(jobs.size());
    std::atomic<int> reportedNext{0};

    auto worker = [&] {
        for (;;) {
            int index;
            {
                std::unique_lock lock(mutex);
                waitFor(changed, lock, [&] {
                    return cancel.load() || startNoMore || next >= count || active < allowed;
                });
                if (cancel.load() || startNoMore || next >= count)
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
            SectionSynthesis::Result result =
                SectionSynthesis::Run(jobs[static_cast<size_t>(index)], settings, status, cancel);
            {
                std::lock_guard lock(mutex);
                --active;
                // The service asked for fewer requests at once: for the rest
                // of the run, it gets them.
                if (result.rateLimited && allowed > 1)
                    --allowed;
                if (result.modelRetired)
                    startNoMore = true;
                results[static_cast<size_t>(index)] = std::move(result);
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> workers;
    const int threads = std::min(std::max(1, settings.parallel), count);
    for (int i = 0; i < threads; ++i)
        workers.emplace_back(worker);

    // Reports in job order, on the calling thread.
    for (int index = 0; index < count; ++index) {
        const size_t i = static_cast<size_t>(index);
        {
            std::unique_lock lock(mutex);
            waitFor(changed, lock, [&] {
                return started[i] ||
                       ((cancel.load() || startNoMore) && active == 0 && next <= index);
            });
            if (!started[i])
                break;
        }
        if (callbacks.starting)
            callbacks.starting(index, jobs[i]);
        SectionSynthesis::Result result;
        {
            std::unique_lock lock(mutex);
            waitFor(changed, lock, [&] { return results[i].has_value(); });
            result = *results[i];
        }
        const ConversionJob& job = jobs[i];
        summary.characters += result.charactersSent;
        summary.requests += result.requests;
        summary.modelRetired = summary.modelRetired || result.modelRetired;
        if (result.code == 0) {
            ++summary.converted;
        } else if (result.code == SpeechRequest::kCancelled) {
            ++summary.cancelled;
        } else {
            summary.failed.append(job.section + 1);
            if (!result.errorText.isEmpty() && !result.modelRetired && callbacks.errorBox)
                callbacks.errorBox(result.errorText);
        }
        if (callbacks.finished)
            callbacks.finished(index, job, result);
        reportedNext = index + 1;
    }
    for (std::thread& t : workers)
        t.join();
    summary.skipped =
        count - summary.converted - summary.cancelled - static_cast<int>(summary.failed.size());
    summary.milliseconds = clock.elapsed();
    return summary;
}

QString ConversionRun::SummaryText(const Summary& summary) {
    QStringList parts;
    parts << QStringLiteral("%1 umgewandelt").arg(summary.converted);
    if (!summary.failed.isEmpty()) {
        QStringList numbers;
        for (int n : summary.failed)
            numbers << (n > 0 ? QString::number(n) : QStringLiteral("ganzer Text"));
        parts << QStringLiteral("%1 fehlgeschlagen (Nr. %2)")
                     .arg(summary.failed.size())
                     .arg(numbers.join(QStringLiteral(", ")));
    }
    if (summary.cancelled > 0)
        parts << QStringLiteral("%1 abgebrochen").arg(summary.cancelled);
    if (summary.skipped > 0)
        parts << QStringLiteral("%1 nicht begonnen").arg(summary.skipped);
    parts << QStringLiteral("%1 Zeichen gesendet").arg(summary.characters);
    const qint64 seconds = (summary.milliseconds + 500) / 1000;
    parts << (seconds >= 60 ? QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60)
                            : QStringLiteral("%1 s").arg(seconds));
    return QStringLiteral("Fertig: ") + parts.join(QStringLiteral(", "));
}

QString ConversionRun::RetiredMessage() {
    return QStringLiteral(
        "OpenAI hat die Sprachausgabe-Schnittstelle (/v1/audio/speech) mit ihren Modellen "
        "abgeschaltet; der Dienst kennt das Modell nicht mehr. Die Umwandlung wurde "
        "angehalten.\n\nMit \"OpenAI Realtime\" (gpt-realtime-2.1-mini) lassen sich die Texte "
        "weiter vertonen, mit \"Lokal (offline)\" ganz ohne Dienst.");
}
