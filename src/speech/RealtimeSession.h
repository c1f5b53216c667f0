#pragma once

#include "speech/RealtimeEngine.h"
#include "speech/RealtimeResponse.h"

#include <QEventLoop>
#include <QNetworkRequest>
#include <QString>

#include <memory>

class CancelToken;
class QNetworkAccessManager;
class QNetworkReply;
class QSslConfiguration;
class QTimer;
class QWebSocket;

// One Realtime session, from connecting to the end of the answer, on the
// calling thread with an event loop of its own: the connection and its
// handshake (a refused one is asked once more as a plain request, for the
// service's own words), the time-outs, a stop, and the close. The events
// go to RealtimeResponse, which says when the session is over.
class RealtimeSession {
public:
    // text: trimmed; voice and speed as the document names them.
    RealtimeSession(const RealtimeEngine::Options& options, const QString& text,
                    const QString& voice, double speed);
    ~RealtimeSession();
    RealtimeSession(const RealtimeSession&) = delete;
    RealtimeSession& operator=(const RealtimeSession&) = delete;

    // Runs the session to its end. ssl, when given, is the TLS
    // configuration of a wss connection (the engine's CAs).
    SynthesisOutcome Run(const CancelToken& cancel, const QNetworkRequest& request,
                         const QSslConfiguration* ssl);

    // Of the reading, once the answer is complete.
    QByteArray& pcm() { return m_response.pcm(); }
    const QString& transcript() const { return m_response.transcript(); }

private:
    void setUpSocket(QWebSocket& socket);
    void setUpTimers(QTimer& idle, QTimer& deadline);
    // A clean close, briefly waited for, after a whole answer; else an abort.
    void close(QWebSocket& socket);
    void finish(const SynthesisOutcome& outcome);
    // An exception must not travel through Qt's event loop.
    template <typename F> void guarded(F f);

    void onConnected();
    void onMessage(const QString& message);
    void onClosed();
    // The service refused the handshake with an HTTP status.
    void probeRefusal(int status);
    void onProbeAnswer(QNetworkReply* reply, int status);

    const RealtimeEngine::Options& m_options;
    const QString& m_text;
    const QString m_voice;
    const double m_speed;
    const qint64 m_pcmCap;
    RealtimeResponse m_response;
    QEventLoop m_loop;
    QWebSocket* m_socket = nullptr;
    QNetworkRequest m_request;
    const QSslConfiguration* m_ssl = nullptr;
    std::unique_ptr<QNetworkAccessManager> m_probe;
    QTimer* m_idle = nullptr;
    bool m_connected = false;
    bool m_done = false;
    SynthesisOutcome m_outcome;
};
