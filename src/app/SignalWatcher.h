#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into the Qt signal received(), delivered
// on the thread that created the watcher, so that the program can stop
// cleanly (save what it must, leave no half-written file) instead of dying
// where it stands. The handler only writes the signal's number into a pipe;
// everything else happens in the event loop.
//
// One watcher at a time; while it lives it owns those three signals, and
// its destructor gives them back their default handling.
class SignalWatcher : public QObject {
    Q_OBJECT

public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

    // Whether the handlers are in place (a pipe could be made).
    bool IsActive() const { return m_notifier != nullptr; }

signals:
    void received(int signal);

private:
    void onReadable();

    QSocketNotifier* m_notifier = nullptr;
};
