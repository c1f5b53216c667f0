#pragma once

#include "speech/RealtimeEngine.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtEndian>

#include <cmath>
#include <numbers>

// The key the stand-in realtime service accepts.
inline const QString kFakeRealtimeKey = QStringLiteral("sk-test-0123456789");

// Half a second of a 330 Hz tone as the service sends it: 16-bit little-endian
// samples at 24 kHz.
inline QByteArray tonePcm() {
    const int count = RealtimeEngine::kSampleRate / 2;
    QByteArray pcm(count * 2, '\0');
    for (int i = 0; i < count; ++i) {
        const auto v = qint16(
            9000.0 * std::sin(2.0 * std::numbers::pi * 330.0 * i / RealtimeEngine::kSampleRate));
        qToLittleEndian(v, pcm.data() + 2 * i);
    }
    return pcm;
}

// How the stand-in service answers a response.create.
enum class Script {
    Answer,         // audio and transcript in several deltas, then a completed response.done
    CloseMidAnswer, // one audio delta, then a close frame with a reason
    DropMidAnswer,  // one audio delta, then the TCP connection is cut
    FailedStatus,   // one audio delta, then response.done with status "failed"
    Incomplete,     // response.done with status "incomplete" and a reason
    NoAudio,        // a completed response.done without any audio
    BadAudio,       // an audio delta that is not base64
    Silent,         // nothing at all
};

// A stand-in for the realtime service on 127.0.0.1. It lives on the test's
// thread; a session running its own event loop on that thread serves it too.
class FakeRealtimeService {
public:
    Script script = Script::Answer;
    QByteArray pcm = tonePcm();
    QString transcript;

    // What the service has seen.
    int connections = 0;
    QByteArray authorization;
    QUrl requestUrl;
    QList<QJsonObject> events;

    explicit FakeRealtimeService(QWebSocketServer::SslMode mode = QWebSocketServer::NonSecureMode)
        : m_server(QStringLiteral("fake"), mode) {
        QObject::connect(&m_server, &QWebSocketServer::newConnection, &m_server,
                         [this] { onConnection(); });
    }

    bool listen(const QString& certificate = {}, const QString& key = {}) {
        if (!certificate.isEmpty()) {
            QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
            const QList<QSslCertificate> certs = QSslCertificate::fromPath(certificate);
            QFile keyFile(key);
            if (certs.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
                return false;
            ssl.setLocalCertificate(certs.first());
            ssl.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
            ssl.setPeerVerifyMode(QSslSocket::VerifyNone); // no client certificate
            m_server.setSslConfiguration(ssl);
        }
        return m_server.listen(QHostAddress::LocalHost);
    }

    QString url() const {
        const bool secure = m_server.secureMode() == QWebSocketServer::SecureMode;
        return QStringLiteral("%1://127.0.0.1:%2/v1/realtime")
            .arg(secure ? QStringLiteral("wss") : QStringLiteral("ws"))
            .arg(m_server.serverPort());
    }

    QStringList eventTypes() const {
        QStringList types;
        for (const QJsonObject& e : events)
            types << e.value(QLatin1String("type")).toString();
        return types;
    }

    QJsonObject event(const QString& type) const {
        for (const QJsonObject& e : events)
            if (e.value(QLatin1String("type")).toString() == type)
                return e;
        return {};
    }

private:
    static void send(QWebSocket* socket, const QJsonObject& event) {
        socket->sendTextMessage(
            QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
    }

    static QJsonObject typed(const char* type, QJsonObject fields = {}) {
        fields.insert(QStringLiteral("type"), QString::fromLatin1(type));
        return fields;
    }

    static QJsonObject audioDelta(const QByteArray& bytes) {
        return typed("response.output_audio.delta",
                     {{QStringLiteral("delta"), QString::fromLatin1(bytes.toBase64())}});
    }

    static QJsonObject done(const QJsonObject& response) {
        return typed("response.done", {{QStringLiteral("response"), response}});
    }

    void onConnection() {
        QWebSocket* socket = m_server.nextPendingConnection();
        socket->setParent(&m_server);
        ++connections;
        authorization = socket->request().rawHeader("Authorization");
        requestUrl = socket->requestUrl();
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                         [this, socket](const QString& m) { onEvent(socket, m); });
        send(socket, typed("session.created"));
    }

    void onEvent(QWebSocket* socket, const QString& message) {
        const QJsonObject event = QJsonDocument::fromJson(message.toUtf8()).object();
        events << event;
        const QString type = event.value(QLatin1String("type")).toString();
        if (type == QLatin1String("session.update"))
            send(socket, typed("session.updated"));
        else if (type == QLatin1String("response.create"))
            respond(socket);
    }

    void respond(QWebSocket* socket) {
        if (authorization != "Bearer " + kFakeRealtimeKey.toUtf8()) {
            const QJsonObject error{
                {QStringLiteral("type"), QStringLiteral("invalid_request_error")},
                {QStringLiteral("code"), QStringLiteral("invalid_api_key")},
                {QStringLiteral("message"), QStringLiteral("Incorrect API key provided.")}};
            send(socket, typed("error", {{QStringLiteral("error"), error}}));
            return;
        }
        if (script == Script::Silent)
            return;
        send(socket, typed("response.created"));
        const QByteArray firstPiece = pcm.left(1001); // odd: samples span deltas
        switch (script) {
        case Script::Answer: {
            // Five pieces of odd sizes, the transcript in between.
            const qsizetype piece = pcm.size() / 5 + 1;
            const qsizetype words = transcript.size() / 5 + 1;
            for (qsizetype i = 0; i < 5; ++i) {
                send(socket, audioDelta(pcm.mid(i * piece, piece)));
                send(socket, typed("response.output_audio_transcript.delta",
                                   {{QStringLiteral("delta"), transcript.mid(i * words, words)}}));
            }
            send(socket, typed("response.output_audio.done"));
            send(socket, done({{QStringLiteral("status"), QStringLiteral("completed")}}));
            break;
        }
        case Script::CloseMidAnswer:
            send(socket, audioDelta(firstPiece));
            socket->close(QWebSocketProtocol::CloseCodeGoingAway,
                          QStringLiteral("Server wird neu gestartet"));
            break;
        case Script::DropMidAnswer:
            send(socket, audioDelta(firstPiece));
            socket->flush();
            socket->abort();
            break;
        case Script::FailedStatus: {
            send(socket, audioDelta(firstPiece));
            const QJsonObject error{
                {QStringLiteral("type"), QStringLiteral("server_error")},
                {QStringLiteral("message"), QStringLiteral("The server had an error.")}};
            const QJsonObject details{{QStringLiteral("type"), QStringLiteral("failed")},
                                      {QStringLiteral("error"), error}};
            send(socket, done({{QStringLiteral("status"), QStringLiteral("failed")},
                               {QStringLiteral("status_details"), details}}));
            break;
        }
        case Script::Incomplete: {
            send(socket, audioDelta(firstPiece));
            const QJsonObject details{
                {QStringLiteral("type"), QStringLiteral("incomplete")},
                {QStringLiteral("reason"), QStringLiteral("max_output_tokens")}};
            send(socket, done({{QStringLiteral("status"), QStringLiteral("incomplete")},
                               {QStringLiteral("status_details"), details}}));
            break;
        }
        case Script::NoAudio:
            send(socket, done({{QStringLiteral("status"), QStringLiteral("completed")}}));
            break;
        case Script::BadAudio:
            send(socket, typed("response.output_audio.delta",
                               {{QStringLiteral("delta"), QStringLiteral("@@ kein base64 @@")}}));
            send(socket, done({{QStringLiteral("status"), QStringLiteral("completed")}}));
            break;
        case Script::Silent:
            break;
        }
    }

    QWebSocketServer m_server;
};
