#pragma once

#include "speech/RealtimeEngine.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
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
    Answer,               // the whole event sequence of a reading, response.done "completed"
    CloseMidAnswer,       // one audio delta, then a close frame (code 1001) with a reason
    CloseCode4000,        // one audio delta, then a close frame with code 4000 and a reason
    DropMidAnswer,        // one audio delta, then the TCP connection is cut
    FailedStatus,         // one audio delta, then response.done "failed" with a server_error
    InvalidRequest,       // response.done "failed" with an invalid_request_error
    RateLimited,          // rate_limits.updated with nothing left, then "failed" with
                          // rate_limit_exceeded
    LimitsUsedUp,         // rate_limits.updated with nothing left, then "failed" without details
    LastAllowed,          // a whole reading, but rate_limits.updated says nothing is left
    Incomplete,           // some audio, then response.done "incomplete" (max_output_tokens)
    Cancelled,            // some audio, then response.done "cancelled" (turn_detected)
    ErrorEvent,           // an error event (server_error) in the middle of the answer
    NoAudio,              // a completed response.done without any audio
    BadAudio,             // an audio delta that is not base64
    Silent,               // nothing at all
    QuotaExhausted,       // response.done "failed" with insufficient_quota
    InferenceRateLimited, // an error event inference_rate_limit_exceeded (type
                          // invalid_request_error), then "failed" with it
    SessionExpired,       // an error event session_expired, then a close without response.done
    ContentFilter,        // some audio, then response.done "incomplete" (content_filter)
};

// How the stand-in treats a wrong key.
enum class WrongKey {
    AtHandshake, // refused with 401 and a JSON body
    InBand,      // accepted at the handshake, then an error event invalid_api_key
                 // and a close with code 3000 ("invalid_request_error.invalid_api_key")
    CloseOnly,   // as InBand, but the close comes without the error event
};

// A stand-in for the realtime service on 127.0.0.1 that speaks the service's
// GA protocol: the whole event sequence of a reading (of the conversation's
// last item, or out of band of the response's own input), an `error` event for a
// request it does not understand (malformed JSON, an unknown event or
// parameter, the beta shape of session.update), a refused handshake (401 and
// a JSON body) or an in-band refusal for a wrong key, an in-band
// model_not_found for a model it does not know, and each failure of Script
// on demand.
//
// Like the gpt-realtime-2 models, it thinks before it speaks: reasoning
// tokens (as many as reasoningTokens gives for the effort asked, "low"
// when none is) count against max_output_tokens with the audio and the
// transcript, and a response that needs more ends "incomplete". It can
// speak a preamble as an output item of its own before the reading.
//
// It lives on the thread that creates it; a session running its own event
// loop on that thread serves it too. The transcript is the text it was given,
// in its spoken forms, unless a paraphrase is asked for.
class FakeRealtimeService {
public:
    // What every response does, after the scripts queued in `next`.
    Script script = Script::Answer;
    QList<Script> next; // one per response.create, first one first
    // Handshakes refused with these HTTP statuses (403, 404, 429, ...) before
    // any is accepted, one per connection; a wrong key is refused anyway.
    QList<int> refusals;
    int refusalRetryAfterSeconds = -1; // Retry-After of a refused 429; -1 for none
    bool noQuota = false;              // a refused handshake says insufficient_quota
    double resetSeconds = 0.2;         // reset_seconds of a used-up rate limit
    // When set, the used-up limits a rate_limits.updated lists instead: name
    // and reset_seconds, in this order.
    QList<QPair<QString, double>> usedUpLimits;

    // The audio of one reading: pcm as it is, or, when secondsPerCharacter
    // is above 0, a tone as long as the text takes at that pace (and speed).
    QByteArray pcm = tonePcm();
    double secondsPerCharacter = 0;
    // Above 0: the answer arrives at this multiple of real time.
    double realTimeFactor = 0;
    // Texts longer than this get an incomplete answer (max_output_tokens).
    int incompleteAbove = 0;
    // Texts holding this word are stopped by the content filter, every time.
    QString filteredWord;
    // Reasoning tokens spent per response, by reasoning.effort, for models
    // that reason; the largest number a response may hold ("inf").
    QHash<QString, int> reasoningTokens{{QStringLiteral("minimal"), 120},
                                        {QStringLiteral("low"), 900},
                                        {QStringLiteral("medium"), 2400},
                                        {QStringLiteral("high"), 6000},
                                        {QStringLiteral("xhigh"), 12000}};
    int modelMaxOutputTokens = 32000;
    // Spoken as an output item of its own before the reading, when set.
    QString preamble;
    // Output items carry a phase ("commentary", "final_answer").
    bool phases = false;
    WrongKey wrongKey = WrongKey::AtHandshake;
    // Models the account may not use in realtime mode: refused in-band with
    // invalid_model and a close with code 4000.
    QStringList notInRealtime;
    // The models it serves; any other is refused in-band with model_not_found.
    QStringList models{QStringLiteral("gpt-realtime-2.1-mini"), QStringLiteral("gpt-realtime-2.1"),
                       QStringLiteral("gpt-realtime-2"), QStringLiteral("gpt-realtime"),
                       QStringLiteral("gpt-realtime-mini")};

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
    // What the model says for what the text writes ("Dr." → "Doktor", "1990"
    // → "neunzehnhundertneunzig"), replaced in this order in the text it
    // reads, before any paraphrase: the transcript spells out as the model's
    // does. transcript and transcripts are taken as they are.
    QList<QPair<QString, QString>> spokenForms;

    // What the service has seen.
    int handshakes = 0;           // WebSocket upgrade requests, accepted or not
    int plainRequests = 0;        // requests without an upgrade (a client reading an error)
    QList<QByteArray> plainHeads; // their request heads
    int connections = 0;          // sessions opened (accepted handshakes)
    int refused = 0;              // handshakes refused
    int responses = 0;            // response.create received
    int maxConcurrent = 0;        // most sessions open at once
    QByteArray authorization;
    QUrl requestUrl;
    QList<QJsonObject> events;   // every client event, in order
    QList<QJsonObject> rejected; // error events sent for requests it did not understand
    QStringList texts;           // the texts it was asked to read, in order (response_text
                                 // of a reading request, else the message's whole text)
    QList<QJsonObject> usages;   // the usage of every response.done, in order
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
    bool checkReasoning(QWebSocket* socket, const QJsonValue& reasoning, const QString& path,
                        const QString& eventId);
    void answerPlainRequest(QTcpSocket* socket, const QByteArray& key);
    void writeRefusal(QTcpSocket* socket, int status);
    void refuseInBand(QWebSocket* socket, const QString& code, const QString& message,
                      bool errorEvent, int closeCode = 3000);
    bool checkInput(QWebSocket* socket, const QJsonValue& input, const QString& eventId);
    void respond(QWebSocket* socket, const QJsonObject& request);
    QString nextId(const char* prefix);

    QWebSocketServer m_server;
    QTcpServer m_door; // reads the handshake first, to refuse it as the service does
    bool m_secure;
    int m_ids = 0;
    int m_open = 0;
    QHash<QWebSocket*, QString> m_itemText; // the last text each session was given
    QHash<QWebSocket*, QString> m_effort;   // the reasoning effort each session asked for
    QHash<QWebSocket*, QString> m_model;    // the model of each session
    int m_lastRefusal = 0;                  // status of the last refused handshake
    QHash<QString, int> m_readings;         // readings so far, by text
};
