#pragma once

#include "speech/ConversionJob.h"
#include "speech/SectionSynthesis.h"
#include "speech/SynthesisSettings.h"

#include <QList>

class CancelToken;
class PartCache;

#include <functional>
#include <vector>

// Runs the jobs of a conversion with the plan's engine, up to
// settings.parallel at once (fewer when the engine allows fewer, or the
// service limits requests), and reports them in job order: whatever the
// order in which requests finish, the reports (and so files, status texts
// and clipboard) are those of a run one after another.
class ConversionRun {
public:
    struct Callbacks {
        std::function<void(int index, const ConversionJob& job)> starting;
        // Progress texts of the job reported next.
        std::function<void(const QString& text)> status;
        std::function<void(const QString& message)> errorBox;
        std::function<void(int index, const ConversionJob& job,
                           const SectionSynthesis::Result& result)>
            finished;
        // How many jobs are being spoken now, each time that changes; called
        // on the workers' threads while the run's lock is held: it must be
        // short (an atomic store).
        std::function<void(int jobs)> underWay;
    };

    struct Summary {
        int converted = 0;
        int unchanged = 0;     // left out: their files were current
        QList<int> failed;     // section numbers (1-based), or 0 for the whole text
        QList<int> filtered;   // of those, the ones the service's content filter refused
        int cancelled = 0;     // aborted by the stop
        int skipped = 0;       // not started because the run was stopped
        qint64 characters = 0; // characters sent
        qint64 milliseconds = 0;
        int requests = 0;
        int rereadings = 0; // parts read once more because they were read differently
        int reused = 0;     // parts taken from the part cache
        QString cacheNote;  // why the part cache was left out, once
        bool modelRetired = false;
        // Why the run stopped early: the service refused the account.
        SynthesisOutcome::Refusal refusal = SynthesisOutcome::Refusal::None;
        // The user stopped the run (or ended the program) before every job
        // was done.
        bool stopped = false;
        // The engine speaks on this machine: nothing went to a service.
        bool spokenHere = false;
    };

    // Blocks until every job has been reported. First removes the stale
    // temporary files of a killed run from the jobs' folders
    // (StaleTemporaryFiles). A cancelled token aborts the requests under
    // way (no partial files stay) and starts no more.
    // When the service says that the model is retired, or refuses the
    // account (wrong key, no credit, unknown model), no further job is
    // started either; the jobs under way end as they do, and the service's
    // words go to errorBox once.
    // A token told StopStarting() begins no further job; those under way
    // end as they do. With a cache, parts it holds are not sent and every
    // part spoken is kept in it.
    static Summary Execute(const std::vector<ConversionJob>& jobs, const SpeechEngine& engine,
                           const SynthesisSettings& settings, const Callbacks& callbacks,
                           const CancelToken& cancel, PartCache* cache = nullptr);
    // A run that sends nothing because refusal (German, for the user) says
    // why it cannot: the first job fails with it (shown once in the error
    // box), the others are not begun.
    static Summary Refuse(const std::vector<ConversionJob>& jobs, const QString& refusal,
                          const Callbacks& callbacks);

    // "Fertig: 3 umgewandelt, …, 1240 Zeichen gesendet, 1 min 5 s";
    // "Angehalten: …" after a stop, "Angehalten, weil …: …" after the
    // service refused the account; a local engine's characters are
    // "gesprochen".
    static QString SummaryText(const Summary& summary);
};
