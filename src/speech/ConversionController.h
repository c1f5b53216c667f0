#pragma once

#include "speech/CancelToken.h"
#include "speech/ConversionFlow.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>

#include <vector>

// Runs a conversion in the background so that the window stays responsive.
//
// The chain of a run: the window (CTalvoraDlg) has ConversionFlow plan the
// jobs and calls Start on the user-interface thread; the controller runs
// the flow (ConversionRun, then the audiobook when one is asked for) on a
// thread of its own pool (QtConcurrent, watched by a QFutureWatcher);
// ConversionRun runs SectionSynthesis for up to `parallel` jobs at once on
// worker threads of its own pool; SectionSynthesis splits a job's text into
// parts and has the SpeechEngine (the speech endpoint, Realtime or
// espeak-ng) speak each part, retrying where the engine's SynthesisOutcome
// says that may help. Reports travel back in job order as queued signals of
// this object; "Stopp" cancels the one CancelToken that every wait, transfer
// and session of the run listens to. Between runs the controller keeps what
// the window shows of the last one (its plan, the last status text, the
// engine to offer, the audiobook written) and the service it speaks to.
class ConversionController : public QObject {
    Q_OBJECT

public:
    explicit ConversionController(QObject* parent = nullptr);
    ~ConversionController() override;

    // Starts the plan's jobs; false when a run is already under way. A plan
    // without jobs ends at once (ended() is still emitted). sections tells a
    // run of sections (ticked or all) from one of the whole text.
    bool Start(const ConversionFlow::Plan& plan, bool sections = true);
    // Aborts the request under way (no partial file stays) and skips the rest.
    void Stop();
    // Ends the run once the jobs under way are done: no further one begins,
    // those under way keep their answers (they are paid for).
    void FinishUnderWay();
    // The run was asked to end once the jobs under way are done (until the
    // next Start).
    bool IsFinishingUnderWay() const { return m_finishing; }
    bool IsRunning() const { return m_running; }
    bool StopRequested() const { return m_cancel.IsCancelled(); }
    // How many jobs are being spoken now.
    int UnderWay() const { return m_underWay.load(); }
    // Waits, handling events, until the run has ended.
    void Wait();

    // The plan of the run under way, or of the last one.
    const ConversionFlow::Plan& RunPlan() const { return m_plan; }
    // Whether that run converts sections rather than the whole text (after
    // such a run the window unticks and refills its list).
    bool RunsSections() const { return m_sections; }

    // The service the window's runs, samples and file states speak to: the
    // key and the address Setup stores.
    const QString& ApiKey() const { return m_apiKey; }
    void SetApiKey(const QString& key) { m_apiKey = key; }
    const QString& BaseUrl() const { return m_baseUrl; }
    void SetBaseUrl(const QString& url) { m_baseUrl = url; }

    // Shows text as the run's own (an announcement, a section's result):
    // status() says it, and the run's summary follows the last one.
    void ShowStatus(const QString& text);
    const QString& ShownStatus() const { return m_shownStatus; }
    // The engine to offer once the last run has ended, because the service
    // no longer knows its model; empty for none. Offered once: the call
    // clears it.
    QString TakeSuccessor();
    // The audiobook the last audiobook run wrote; empty when none.
    const QString& AudiobookPath() const { return m_audiobookPath; }
    // The notes of the run's files ("Nr. 3: Lautheit …"), for its summary.
    void AddNote(const QString& note) { m_notes << note; }
    const QStringList& Notes() const { return m_notes; }

signals:
    void starting(int index, int count, const ConversionJob& job);
    void status(const QString& text);
    // The worker waits until the receivers have returned (a message box).
    void errorMessage(const QString& message);
    void finished(int index, const ConversionJob& job, const SectionSynthesis::Result& result);
    // Last of a run with jobs, before ended().
    void summary(const ConversionFlow::Report& report);
    void ended();

private:
    void onRunFinished();

    QThreadPool m_pool;
    QFutureWatcher<ConversionFlow::Report> m_watcher;
    CancelToken m_cancel;
    bool m_running = false;
    std::atomic<int> m_underWay{0};
    ConversionFlow::Plan m_plan;
    bool m_sections = true;
    QString m_apiKey;
    QString m_baseUrl = QStringLiteral("https://api.openai.com/v1");
    QString m_shownStatus;
    QString m_successor;
    QString m_audiobookPath;
    QStringList m_notes;
    bool m_finishing = false;
};
