#pragma once

#include "speech/ConversionJob.h"
#include "speech/ConversionRun.h"
#include "speech/SynthesisSettings.h"

#include <QObject>

#include <atomic>
#include <vector>

class QThread;

// Runs a conversion on a worker thread so that the window stays responsive;
// every signal arrives on the thread that owns the controller, in the order
// of the jobs.
class ConversionController : public QObject {
    Q_OBJECT

public:
    explicit ConversionController(QObject* parent = nullptr);
    ~ConversionController() override;

    // Starts the jobs; false when a run is already under way. An empty job
    // list ends at once (ended() is still emitted).
    bool Start(std::vector<ConversionJob> jobs, const SynthesisSettings& settings);
    // Aborts the request under way (no partial file stays) and skips the rest.
    void Stop();
    bool IsRunning() const { return m_thread != nullptr; }
    bool StopRequested() const { return m_cancel.load(); }
    // Waits, processing events, until the run has ended.
    void Wait();

signals:
    void starting(int index, int count, const ConversionJob& job);
    void status(const QString& text);
    // The worker waits until the receivers have returned (a message box).
    void errorMessage(const QString& message);
    void finished(int index, const ConversionJob& job, const SectionSynthesis::Result& result);
    // Last of a run with jobs, before ended().
    void summary(const ConversionRun::Summary& summary);
    void ended();

private:
    void onThreadFinished();

    QThread* m_thread = nullptr;
    std::atomic<bool> m_cancel{false};
};
