#pragma once

#include "speech/CancelToken.h"
#include "speech/ConversionFlow.h"

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>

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
// and session of the run listens to.
class ConversionController : public QObject {
    Q_OBJECT

public:
    explicit ConversionController(QObject* parent = nullptr);
    ~ConversionController() override;

    // Starts the plan's jobs; false when a run is already under way. A plan
    // without jobs ends at once (ended() is still emitted).
    bool Start(const ConversionFlow::Plan& plan);
    // Aborts the request under way (no partial file stays) and skips the rest.
    void Stop();
    bool IsRunning() const { return m_running; }
    bool StopRequested() const { return m_cancel.IsCancelled(); }
    // Waits, handling events, until the run has ended.
    void Wait();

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
};
