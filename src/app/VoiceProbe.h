#pragma once

#include "speech/CancelToken.h"
#include "speech/SpeechEngine.h"
#include "speech/SynthesisOutcome.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <memory>

// "Probe": the sample sentence in one voice at one speed, made on a worker
// the first time (VoiceSample) and from the cache after, so the window
// goes on answering while the engine speaks it.
class VoiceProbe : public QObject {
    Q_OBJECT

public:
    explicit VoiceProbe(QObject* parent = nullptr);
    // Gives up a sample being made and waits for its worker.
    ~VoiceProbe() override;

    // Asks for the sample of voice at speed ("%.2f") as engine speaks it:
    // VoiceSample's sentence, or sentence when one is given. True when it
    // is in the cache already: Path() can be played at once. Otherwise it
    // is made on a worker, and ready() or failed() follows.
    bool Request(std::shared_ptr<const SpeechEngine> engine, const QString& voice,
                 const QString& speed, const QString& sentence = {});
    // A sample is being made; until it is ready or has failed.
    bool IsMaking() const { return m_making; }
    // The sample asked for last, and how the status line names it.
    const QString& Path() const { return m_path; }
    const QString& Shown() const { return m_shown; }
    // Gives up the sample being made: failed() follows once its worker
    // has stopped.
    void Cancel();

signals:
    void ready(const QString& path, const QString& shown);
    // German, for the status line: what went wrong, with the service's words.
    void failed(const QString& text);

private:
    void onMade();

    QFutureWatcher<SynthesisOutcome> m_watcher;
    CancelToken m_cancel;
    QString m_path;
    QString m_shown;
    bool m_making = false;
};
