#pragma once

#include "speech/RealtimeEngine.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QTcpServer>
#include <QUrl>
#include <QWebSocketServer>

// The key the stand-in realtime service accepts.
inline const QString kFakeRealtimeKey = QStringLiteral("sk-test-0123456789");

// Half a second of a 330 Hz tone as the service sends it: 16-bit little-endian
// samples at 24 kHz.
QByteArray tonePcm(int samples = RealtimeEngine::kSampleRate / 2);

// How the stand-in service answers a response.create.
enum class Script {
    Answer,         // the whole event sequence of a reading, response.done "completed"
    CloseMidAnswer, // one audio delta, then a close frame (code 1001) with a reason
    CloseCode4000,  // one audio delta, then a close frame with code 4000 and a reason
    DropMidAnswer,  // one audio delta, then the TCP connection is cut
    FailedStatus,   // one audio delta, then response.done "failed" with a server_error
    InvalidRequest, // response.done "failed" with an invalid_request_error
    RateLimited,    // rate_limits.updated with nothing left, then "failed" with
                    // rate_limit_exceeded
    LimitsUsedUp,   // rate_limits.updated with nothing left, then "failed" without details
    LastAllowed,    // a whole reading, but rate_limits.updated says nothing is left
    Incomplete,     // some audio, then response.done "incomplete" (max_output_tokens)
    Cancelled,      // some audio, then response.done "cancelled" (turn_detected)
    ErrorEvent,     // an error event (server_error) in the middle of the answer
    NoAudio,        // a completed response.done without any audio
    BadAudio,       // an audio delta that is not base64
    Silent,         // nothing at all
};

// A stand-in for the realtime service on 127.0.0.1 that speaks the service's
// GA protocol: the whole event sequence of a reading, an `error` event for a
// request it does not understand (malformed JSON, an unknown event or
// parameter, the beta shape of session.update), a refused handshake (401 and
// a JSON body) for a wrong key, and each failure of Script on demand.
//
// It lives on the thread that creates it; a session running its own event
// loop on that thread serves it too. The transcript is the text it was given
// unless a paraphrase is asked for.
class FakeRealtimeService {
public:
    // What every response does, after the scripts queued in `next`.
    Script script = Script::Answer;
    QList<Script> next; // one per response.create, first one first
    // Handshakes refused with these HTTP statuses (403, 404, 429, ...) before
    // any is accepted, one per connection; a wrong key is refused anyway.
    QList<int> refusals;
    int refusalRetryAfterSeconds = -1; // Retry-After of a refused 429; -1 for none
    double resetSeconds = 0.2;         // reset_seconds of a used-up rate limit

    // The audio of one reading: pcm as it is, or, when secondsPerCharacter
    // is above 0, a tone as long as the text takes at that pace (and speed).
    QByteArray pcm = tonePcm();
    double secondsPerCharacter = 0;
    // Above 0: the answer arrives at this multiple of real time.
    double realTimeFactor = 0;
    // Texts longer than this get an incomplete answer (max_output_tokens).
    int incompleteAbove = 0;

    // The transcript of every reading, when set (a voice that says
    // something else); transcripts and pcms, when not empty, give those of
    // the next readings, one each.
    QString transcript;
    QStringList transcripts;
    QList<QByteArray> pcms;
    // The first paraphrasedReadings readings of each text skip words (see Paraphrase);
    // every paraphraseEvery-th reading of all does (0: none).
    int paraphrasedReadings = 0;
    int paraphraseEvery = 0;

    // What the service has seen.
    int connections = 0;   // sessions opened (accepted handshakes)
    int refused = 0;       // handshakes refused
    int responses = 0;     // response.create received
    int maxConcurrent = 0; // most sessions open at once
    QByteArray authorization;
    QUrl requestUrl;
    QList<QJsonObject> events;   // every client event, in order
    QList<QJsonObject> rejected; // error events sent for requests it did not understand
    QStringList texts;           // the texts it was asked to read, in order
    bool betaHeader = false;     // a handshake asked for the beta protocol

    explicit FakeRealtimeService(QWebSocketServer::SslMode mode = QWebSocketServer::NonSecureMode);
    ~FakeRealtimeService();
    FakeRealtimeService(const FakeRealtimeService&) = delete;
    FakeRealtimeService& operator=(const FakeRealtimeService&) = delete;

    // Listens on 127.0.0.1; a certificate and key (PEM) make it a wss service.
    bool listen(const QString& certificate = {}, const QString& key = {});
    // ws://127.0.0.1:port/v1/realtime (wss:// when secure).
    QString url() const;
    // http://127.0.0.1:port/v1: the speech address whose realtime address is url().
    QString speechBaseUrl() const;

    QStringList eventTypes() const;
    QJsonObject event(const QString& type) const;
    // The text a paraphrase of text reads: its second word and every tenth
    // word after the first ten left out.
    static QString Paraphrase(const QString& text);

private:
    void onTcpConnection();
    void onHandshakeBytes(QTcpSocket* socket);
    void onConnection();
    void onEvent(QWebSocket* socket, const QString& message);
    void reject(QWebSocket* socket, const QString& code, const QString& message,
                const QString& param = {}, const QString& eventId = {});
    bool checkSessionUpdate(QWebSocket* socket, const QJsonObject& event);
    bool checkItemCreate(QWebSocket* socket, const QJsonObject& event);
    bool checkResponseCreate(QWebSocket* socket, const QJsonObject& event);
    void respond(QWebSocket* socket, const QJsonObject& request);
    QString nextId(const char* prefix);

    QWebSocketServer m_server;
    QTcpServer m_door; // reads the handshake first, to refuse it as the service does
    bool m_secure;
    int m_ids = 0;
    int m_open = 0;
    QHash<QWebSocket*, QString> m_itemText; // the last text each session was given
    QHash<QString, int> m_readings;         // readings so far, by text
};
