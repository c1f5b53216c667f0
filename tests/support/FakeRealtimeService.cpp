#include "FakeRealtimeService.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QtEndian>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>

namespace {

const QString kRealtimeModel = QStringLiteral("gpt-realtime-2.1-mini");
// Audio goes out in pieces of a quarter second, as the service sends it.
constexpr int kChunkBytes = RealtimeEngine::kSampleRate / 4 * 2;

QJsonObject typed(const char* type, QJsonObject fields = {}) {
    fields.insert(QStringLiteral("type"), QString::fromLatin1(type));
    return fields;
}

QJsonObject errorObject(const char* type, const QString& code, const QString& message) {
    QJsonObject error{{QStringLiteral("type"), QString::fromLatin1(type)},
                      {QStringLiteral("message"), message}};
    if (!code.isEmpty())
        error.insert(QStringLiteral("code"), code);
    return error;
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 426:
        return "Upgrade Required";
    case 429:
        return "Too Many Requests";
    default:
        return "Error";
    }
}

QJsonObject refusalBody(int status) {
    switch (status) {
    case 400:
        return errorObject("invalid_request_error", QStringLiteral("beta_not_served"),
                           QStringLiteral("This endpoint speaks the GA protocol only."));
    case 401:
        return errorObject("invalid_request_error", QStringLiteral("invalid_api_key"),
                           QStringLiteral("Incorrect API key provided: sk-wr***ng. You can find "
                                          "your API key at the account page."));
    case 403:
        return errorObject("invalid_request_error", QStringLiteral("model_not_allowed"),
                           QStringLiteral("Your organization may not use this model."));
    case 404:
        return errorObject("invalid_request_error", QStringLiteral("model_not_found"),
                           QStringLiteral("The model does not exist or you do not have access "
                                          "to it."));
    case 426:
        return errorObject("invalid_request_error", QStringLiteral("upgrade_required"),
                           QStringLiteral("This endpoint takes WebSocket connections only."));
    case 429:
        return errorObject("requests", QStringLiteral("rate_limit_exceeded"),
                           QStringLiteral("Rate limit reached for requests."));
    default:
        return errorObject("server_error", QString(), QStringLiteral("Something went wrong."));
    }
}

QStringList keysOf(const QJsonObject& o) {
    return o.keys();
}

// The first key of o that is not in allowed.
QString unknownKey(const QJsonObject& o, const QStringList& allowed) {
    for (const QString& key : keysOf(o))
        if (!allowed.contains(key))
            return key;
    return {};
}

bool isTokenLimit(const QJsonValue& v) {
    if (v.isString())
        return v.toString() == QLatin1String("inf");
    return v.isDouble() && v.toDouble() == std::floor(v.toDouble()) && v.toDouble() >= 1 &&
           v.toDouble() <= RealtimeEngine::kMaxOutputTokens;
}

} // namespace

QByteArray tonePcm(int samples) {
    QByteArray pcm(qsizetype(samples) * 2, '\0');
    for (int i = 0; i < samples; ++i) {
        const auto v = qint16(
            9000.0 * std::sin(2.0 * std::numbers::pi * 330.0 * i / RealtimeEngine::kSampleRate));
        qToLittleEndian(v, pcm.data() + 2 * i);
    }
    return pcm;
}

QString FakeRealtimeService::Paraphrase(const QString& text) {
    QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2)
        return QStringLiteral("Gerne lese ich das vor.");
    // A voice that skips words: the second one, and every tenth after it.
    QStringList kept;
    for (qsizetype i = 0; i < words.size(); ++i)
        if (i != 1 && (i < 10 || i % 10 != 0))
            kept << words[i];
    return kept.join(QLatin1Char(' '));
}

FakeRealtimeService::FakeRealtimeService(QWebSocketServer::SslMode mode)
    : m_server(QStringLiteral("fake"), mode), m_secure(mode == QWebSocketServer::SecureMode) {
    QObject::connect(&m_server, &QWebSocketServer::newConnection, &m_server,
                     [this] { onConnection(); });
    QObject::connect(&m_door, &QTcpServer::newConnection, &m_door, [this] { onTcpConnection(); });
}

FakeRealtimeService::~FakeRealtimeService() {
    // Sockets closing now must not reach back into a half-destroyed service.
    for (QObject* socket : m_server.findChildren<QObject*>())
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
    for (QObject* socket : m_door.findChildren<QObject*>())
        QObject::disconnect(socket, nullptr, nullptr, nullptr);
    qDeleteAll(m_server.findChildren<QWebSocket*>(QString(), Qt::FindDirectChildrenOnly));
    m_door.close();
    m_server.close();
}

bool FakeRealtimeService::listen(const QString& certificate, const QString& key) {
    if (!m_secure)
        return m_door.listen(QHostAddress::LocalHost);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(certificate);
    QFile keyFile(key);
    if (certs.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
        return false;
    ssl.setLocalCertificate(certs.first());
    ssl.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
    ssl.setPeerVerifyMode(QSslSocket::VerifyNone); // no client certificate
    m_server.setSslConfiguration(ssl);
    return m_server.listen(QHostAddress::LocalHost);
}

QString FakeRealtimeService::url() const {
    return QStringLiteral("%1://127.0.0.1:%2/v1/realtime")
        .arg(m_secure ? QStringLiteral("wss") : QStringLiteral("ws"))
        .arg(m_secure ? m_server.serverPort() : m_door.serverPort());
}

QString FakeRealtimeService::speechBaseUrl() const {
    return QStringLiteral("%1://127.0.0.1:%2/v1")
        .arg(m_secure ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_secure ? m_server.serverPort() : m_door.serverPort());
}

QStringList FakeRealtimeService::eventTypes() const {
    QStringList types;
    for (const QJsonObject& e : events)
        types << e.value(QLatin1String("type")).toString();
    return types;
}

QJsonObject FakeRealtimeService::event(const QString& type) const {
    for (const QJsonObject& e : events)
        if (e.value(QLatin1String("type")).toString() == type)
            return e;
    return {};
}

QString FakeRealtimeService::nextId(const char* prefix) {
    return QStringLiteral("%1_%2").arg(QLatin1String(prefix)).arg(++m_ids, 6, 10, QLatin1Char('0'));
}

// The handshake is read (without taking it from the socket) before the
// WebSocket server sees it, so that a wrong key is refused with an HTTP
// status and a JSON body as the service does.
void FakeRealtimeService::onTcpConnection() {
    while (QTcpSocket* socket = m_door.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket,
                         [this, socket] { onHandshakeBytes(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void FakeRealtimeService::onHandshakeBytes(QTcpSocket* socket) {
    const QByteArray head = socket->peek(64 * 1024);
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    QByteArray key;
    bool beta = false;
    bool upgrade = false;
    for (const QByteArray& line : head.left(end).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        if (name == "authorization")
            key = line.mid(colon + 1).trimmed();
        else if (name == "openai-beta")
            beta = true;
        else if (name == "upgrade")
            upgrade = line.mid(colon + 1).trimmed().toLower() == "websocket";
    }
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    if (!upgrade) {
        ++plainRequests;
        plainHeads << head.left(end);
        answerPlainRequest(socket, key);
        return;
    }
    ++handshakes;
    betaHeader = betaHeader || beta;
    const bool rightKey = key == "Bearer " + kFakeRealtimeKey.toUtf8();
    int status = 0;
    if (!refusals.isEmpty())
        status = refusals.takeFirst();
    else if (!rightKey && wrongKey == WrongKey::AtHandshake)
        status = 401;
    else if (beta)
        status = 400;
    if (status == 0) {
        QObject::disconnect(socket, &QTcpSocket::disconnected, nullptr, nullptr);
        socket->setParent(nullptr); // the WebSocket server owns it from here
        m_server.handleConnection(socket);
        return;
    }
    ++refused;
    m_lastRefusal = status;
    writeRefusal(socket, status);
}

// A request without an upgrade, as a client sends one to read why its
// handshake was refused: the service answers as it refused the last one.
void FakeRealtimeService::answerPlainRequest(QTcpSocket* socket, const QByteArray& key) {
    int status = 426;
    if (key != "Bearer " + kFakeRealtimeKey.toUtf8())
        status = 401;
    else if (m_lastRefusal != 0)
        status = m_lastRefusal;
    writeRefusal(socket, status);
}

void FakeRealtimeService::writeRefusal(QTcpSocket* socket, int status) {
    const QByteArray body =
        QJsonDocument(
            QJsonObject{
                {QStringLiteral("error"),
                 noQuota ? errorObject("insufficient_quota", QStringLiteral("insufficient_quota"),
                                       QStringLiteral("You exceeded your current quota, please "
                                                      "check your plan and billing details."))
                         : refusalBody(status)}})
            .toJson();
    QByteArray answer =
        "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
        "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
        "\r\nConnection: close\r\n";
    if (status == 429 && refusalRetryAfterSeconds >= 0)
        answer += "Retry-After: " + QByteArray::number(refusalRetryAfterSeconds) + "\r\n";
    socket->readAll();
    socket->write(answer + "\r\n" + body);
    socket->disconnectFromHost();
}

void FakeRealtimeService::onConnection() {
    while (QWebSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(&m_server);
        ++connections;
        maxConcurrent = std::max(maxConcurrent, ++m_open);
        authorization = socket->request().rawHeader("Authorization");
        requestUrl = socket->requestUrl();
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                         [this, socket](const QString& m) { onEvent(socket, m); });
        QObject::connect(socket, &QWebSocket::disconnected, socket, [this, socket] {
            --m_open;
            m_itemText.remove(socket);
            m_effort.remove(socket);
            m_model.remove(socket);
            socket->deleteLater();
        });
        QString model = QUrlQuery(socket->requestUrl())
                            .queryItemValue(QStringLiteral("model"), QUrl::FullyDecoded);
        if (model.isEmpty())
            model = kRealtimeModel;
        m_model[socket] = model;
        // A wrong key that passed the handshake, and a model the service does
        // not know, are refused in the session: an error event, then a close
        // whose reason names the error.
        if (authorization != "Bearer " + kFakeRealtimeKey.toUtf8()) {
            refuseInBand(socket, QStringLiteral("invalid_api_key"),
                         QStringLiteral("Incorrect API key provided: sk-wr***ng. You can find "
                                        "your API key at the account page."),
                         wrongKey == WrongKey::InBand);
            continue;
        }
        if (notInRealtime.contains(model)) {
            refuseInBand(
                socket, QStringLiteral("invalid_model"),
                QStringLiteral("Model \"%1\" is not supported in realtime mode.").arg(model), true,
                4000);
            continue;
        }
        if (!models.contains(model)) {
            refuseInBand(socket, QStringLiteral("model_not_found"),
                         QStringLiteral("The model '%1' does not exist or you do not have access "
                                        "to it.")
                             .arg(model),
                         true);
            continue;
        }
        const QJsonObject session{{QStringLiteral("type"), QStringLiteral("realtime")},
                                  {QStringLiteral("object"), QStringLiteral("realtime.session")},
                                  {QStringLiteral("id"), nextId("sess")},
                                  {QStringLiteral("model"), model}};
        socket->sendTextMessage(QString::fromUtf8(
            QJsonDocument(typed("session.created", {{QStringLiteral("event_id"), nextId("event")},
                                                    {QStringLiteral("session"), session}}))
                .toJson(QJsonDocument::Compact)));
    }
}

namespace {

void sendEvent(QWebSocket* socket, QJsonObject event, const QString& id) {
    event.insert(QStringLiteral("event_id"), id);
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
}

} // namespace

void FakeRealtimeService::refuseInBand(QWebSocket* socket, const QString& code,
                                       const QString& message, bool errorEvent, int closeCode) {
    if (errorEvent)
        sendEvent(socket,
                  typed("error", {{QStringLiteral("error"),
                                   errorObject("invalid_request_error", code, message)}}),
                  nextId("event"));
    socket->close(QWebSocketProtocol::CloseCode(closeCode),
                  QStringLiteral("invalid_request_error.") + code);
}

void FakeRealtimeService::reject(QWebSocket* socket, const QString& code, const QString& message,
                                 const QString& param, const QString& eventId) {
    QJsonObject error = errorObject("invalid_request_error", code, message);
    error.insert(QStringLiteral("param"), param.isEmpty() ? QJsonValue() : QJsonValue(param));
    error.insert(QStringLiteral("event_id"),
                 eventId.isEmpty() ? QJsonValue() : QJsonValue(eventId));
    const QJsonObject event = typed("error", {{QStringLiteral("error"), error}});
    rejected << event;
    sendEvent(socket, event, nextId("event"));
}

void FakeRealtimeService::onEvent(QWebSocket* socket, const QString& message) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(message.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        events << QJsonObject{{QStringLiteral("type"), QStringLiteral("<unreadable>")}};
        reject(socket, QStringLiteral("invalid_json"),
               QStringLiteral("The event is not a JSON object."));
        return;
    }
    const QJsonObject event = doc.object();
    events << event;
    const QString type = event.value(QLatin1String("type")).toString();
    if (type == QLatin1String("session.update")) {
        if (checkSessionUpdate(socket, event)) {
            QJsonObject session = event.value(QLatin1String("session")).toObject();
            session.insert(QStringLiteral("id"), nextId("sess"));
            session.insert(QStringLiteral("model"), kRealtimeModel);
            sendEvent(socket, typed("session.updated", {{QStringLiteral("session"), session}}),
                      nextId("event"));
        }
    } else if (type == QLatin1String("conversation.item.create")) {
        if (checkItemCreate(socket, event)) {
            QJsonObject item = event.value(QLatin1String("item")).toObject();
            item.insert(QStringLiteral("id"), nextId("item"));
            item.insert(QStringLiteral("object"), QStringLiteral("realtime.item"));
            item.insert(QStringLiteral("status"), QStringLiteral("completed"));
            m_itemText[socket] = item.value(QLatin1String("content"))
                                     .toArray()
                                     .at(0)
                                     .toObject()
                                     .value(QLatin1String("text"))
                                     .toString();
            sendEvent(socket,
                      typed("conversation.item.added",
                            {{QStringLiteral("previous_item_id"), QJsonValue()},
                             {QStringLiteral("item"), item}}),
                      nextId("event"));
            sendEvent(socket, typed("conversation.item.done", {{QStringLiteral("item"), item}}),
                      nextId("event"));
        }
    } else if (type == QLatin1String("response.create")) {
        if (checkResponseCreate(socket, event))
            respond(socket, event.value(QLatin1String("response")).toObject());
    } else {
        reject(socket, QStringLiteral("invalid_value"),
               QStringLiteral("Invalid value: '%1'. Not a client event type.").arg(type),
               QStringLiteral("type"), event.value(QLatin1String("event_id")).toString());
    }
}

bool FakeRealtimeService::checkSessionUpdate(QWebSocket* socket, const QJsonObject& event) {
    const QString eventId = event.value(QLatin1String("event_id")).toString();
    const auto unknown = [&](const QString& path) {
        reject(socket, QStringLiteral("unknown_parameter"),
               QStringLiteral("Unknown parameter: '%1'.").arg(path), path, eventId);
        return false;
    };
    const auto invalid = [&](const QString& path, const QString& why) {
        reject(socket, QStringLiteral("invalid_value"),
               QStringLiteral("Invalid value for '%1': %2").arg(path, why), path, eventId);
        return false;
    };
    if (const QString k = unknownKey(event, {"type", "event_id", "session"}); !k.isEmpty())
        return unknown(k);
    if (!event.value(QLatin1String("session")).isObject())
        return invalid(QStringLiteral("session"), QStringLiteral("expected an object."));
    const QJsonObject session = event.value(QLatin1String("session")).toObject();
    // Keys of the beta shape (modalities, voice, output_audio_format, ...) are
    // unknown here.
    if (const QString k =
            unknownKey(session, {"type", "output_modalities", "instructions", "audio",
                                 "max_output_tokens", "tools", "tool_choice", "tracing",
                                 "truncation", "prompt", "include", "model", "reasoning"});
        !k.isEmpty())
        return unknown(QStringLiteral("session.") + k);
    if (session.value(QLatin1String("type")).toString() != QLatin1String("realtime"))
        return invalid(QStringLiteral("session.type"), QStringLiteral("expected 'realtime'."));
    if (session.contains(QLatin1String("reasoning"))) {
        if (!checkReasoning(socket, session.value(QLatin1String("reasoning")),
                            QStringLiteral("session.reasoning"), eventId))
            return false;
        m_effort[socket] = session.value(QLatin1String("reasoning"))
                               .toObject()
                               .value(QLatin1String("effort"))
                               .toString();
    }
    if (session.contains(QLatin1String("output_modalities"))) {
        const QJsonArray m = session.value(QLatin1String("output_modalities")).toArray();
        if (m.size() != 1 ||
            (m[0].toString() != QLatin1String("audio") && m[0].toString() != QLatin1String("text")))
            return invalid(QStringLiteral("session.output_modalities"),
                           QStringLiteral("expected ['audio'] or ['text']."));
    }
    if (session.contains(QLatin1String("instructions")) &&
        !session.value(QLatin1String("instructions")).isString())
        return invalid(QStringLiteral("session.instructions"),
                       QStringLiteral("expected a string."));
    if (session.contains(QLatin1String("max_output_tokens")) &&
        !isTokenLimit(session.value(QLatin1String("max_output_tokens"))))
        return invalid(QStringLiteral("session.max_output_tokens"),
                       QStringLiteral("expected 1 to 4096 or 'inf'."));
    const QJsonObject audio = session.value(QLatin1String("audio")).toObject();
    if (const QString k = unknownKey(audio, {"input", "output"}); !k.isEmpty())
        return unknown(QStringLiteral("session.audio.") + k);
    const QJsonObject output = audio.value(QLatin1String("output")).toObject();
    if (const QString k = unknownKey(output, {"format", "voice", "speed"}); !k.isEmpty())
        return unknown(QStringLiteral("session.audio.output.") + k);
    if (output.contains(QLatin1String("format"))) {
        const QJsonObject format = output.value(QLatin1String("format")).toObject();
        if (const QString k = unknownKey(format, {"type", "rate"}); !k.isEmpty())
            return unknown(QStringLiteral("session.audio.output.format.") + k);
        const QString type = format.value(QLatin1String("type")).toString();
        if (type != QLatin1String("audio/pcm") && type != QLatin1String("audio/pcmu") &&
            type != QLatin1String("audio/pcma"))
            return invalid(QStringLiteral("session.audio.output.format.type"),
                           QStringLiteral("expected audio/pcm, audio/pcmu or audio/pcma."));
        if (format.contains(QLatin1String("rate")) &&
            format.value(QLatin1String("rate")).toInt() != RealtimeEngine::kSampleRate)
            return invalid(QStringLiteral("session.audio.output.format.rate"),
                           QStringLiteral("expected 24000."));
    }
    if (output.contains(QLatin1String("voice")) &&
        !RealtimeEngine::Voices().contains(output.value(QLatin1String("voice")).toString()))
        return invalid(QStringLiteral("session.audio.output.voice"),
                       QStringLiteral("not a voice of the model."));
    if (output.contains(QLatin1String("speed"))) {
        const QJsonValue speed = output.value(QLatin1String("speed"));
        if (!speed.isDouble() || speed.toDouble() < 0.25 || speed.toDouble() > 1.5)
            return invalid(QStringLiteral("session.audio.output.speed"),
                           QStringLiteral("expected a number from 0.25 to 1.5."));
    }
    return true;
}

namespace {

// Why a message item is not one the service takes (path names where);
// empty when it is.
QString messageFault(const QJsonObject& item, const QString& path) {
    if (item.value(QLatin1String("type")).toString() != QLatin1String("message"))
        return path + QStringLiteral(".type: expected 'message'.");
    const QString role = item.value(QLatin1String("role")).toString();
    if (role != QLatin1String("user") && role != QLatin1String("system") &&
        role != QLatin1String("assistant"))
        return path + QStringLiteral(".role: expected a role.");
    const QJsonArray content = item.value(QLatin1String("content")).toArray();
    if (content.isEmpty())
        return path + QStringLiteral(".content: expected content.");
    for (const QJsonValue& part : content) {
        const QJsonObject p = part.toObject();
        if (p.value(QLatin1String("type")).toString() != QLatin1String("input_text") ||
            !p.value(QLatin1String("text")).isString())
            return path + QStringLiteral(".content: expected input_text parts.");
    }
    return {};
}

QString messageText(const QJsonObject& item) {
    return item.value(QLatin1String("content"))
        .toArray()
        .at(0)
        .toObject()
        .value(QLatin1String("text"))
        .toString();
}

// What the model reads of a message: the response_text of a reading
// request ({"response_text": …, "require_repeat_verbatim": true}), else
// the whole text.
QString readOf(const QString& message) {
    const QJsonObject request = QJsonDocument::fromJson(message.toUtf8()).object();
    const QJsonValue text = request.value(QLatin1String("response_text"));
    return text.isString() && request.value(QLatin1String("require_repeat_verbatim")).toBool()
               ? text.toString()
               : message;
}

} // namespace

bool FakeRealtimeService::checkItemCreate(QWebSocket* socket, const QJsonObject& event) {
    const QString eventId = event.value(QLatin1String("event_id")).toString();
    if (const QString k = unknownKey(event, {"type", "event_id", "item", "previous_item_id"});
        !k.isEmpty()) {
        reject(socket, QStringLiteral("unknown_parameter"),
               QStringLiteral("Unknown parameter: '%1'.").arg(k), k, eventId);
        return false;
    }
    if (const QString fault =
            messageFault(event.value(QLatin1String("item")).toObject(), QStringLiteral("item"));
        !fault.isEmpty()) {
        const QString path = fault.left(fault.indexOf(u':'));
        reject(socket, QStringLiteral("invalid_value"),
               QStringLiteral("Invalid value for '%1'").arg(path) + fault.mid(path.size()), path,
               eventId);
        return false;
    }
    return true;
}

// A response's own input: message items, the text to read in the last.
bool FakeRealtimeService::checkInput(QWebSocket* socket, const QJsonValue& input,
                                     const QString& eventId) {
    const QJsonArray items = input.toArray();
    QString fault = input.isArray() && !items.isEmpty()
                        ? QString()
                        : QStringLiteral("response.input: expected a list of items.");
    for (qsizetype i = 0; fault.isEmpty() && i < items.size(); ++i)
        fault = messageFault(items[i].toObject(), QStringLiteral("response.input[%1]").arg(i));
    if (fault.isEmpty())
        return true;
    const QString path = fault.left(fault.indexOf(u':'));
    reject(socket, QStringLiteral("invalid_value"),
           QStringLiteral("Invalid value for '%1'").arg(path) + fault.mid(path.size()), path,
           eventId);
    return false;
}

bool FakeRealtimeService::checkResponseCreate(QWebSocket* socket, const QJsonObject& event) {
    const QString eventId = event.value(QLatin1String("event_id")).toString();
    if (const QString k = unknownKey(event, {"type", "event_id", "response"}); !k.isEmpty()) {
        reject(socket, QStringLiteral("unknown_parameter"),
               QStringLiteral("Unknown parameter: '%1'.").arg(k), k, eventId);
        return false;
    }
    const QJsonObject response = event.value(QLatin1String("response")).toObject();
    if (const QString k =
            unknownKey(response, {"max_output_tokens", "output_modalities", "instructions", "audio",
                                  "conversation", "metadata", "input", "tools", "tool_choice",
                                  "prompt", "reasoning", "parallel_tool_calls"});
        !k.isEmpty()) {
        reject(socket, QStringLiteral("unknown_parameter"),
               QStringLiteral("Unknown parameter: 'response.%1'.").arg(k),
               QStringLiteral("response.") + k, eventId);
        return false;
    }
    if (response.contains(QLatin1String("max_output_tokens")) &&
        !isTokenLimit(response.value(QLatin1String("max_output_tokens")))) {
        reject(socket, QStringLiteral("invalid_value"),
               QStringLiteral("Invalid value for 'response.max_output_tokens'."),
               QStringLiteral("response.max_output_tokens"), eventId);
        return false;
    }
    if (response.contains(QLatin1String("reasoning")) &&
        !checkReasoning(socket, response.value(QLatin1String("reasoning")),
                        QStringLiteral("response.reasoning"), eventId))
        return false;
    const QString conversation =
        response.value(QLatin1String("conversation")).toString(QStringLiteral("auto"));
    if (conversation != QLatin1String("auto") && conversation != QLatin1String("none")) {
        reject(socket, QStringLiteral("invalid_value"),
               QStringLiteral("Invalid value for 'response.conversation': expected 'auto' or "
                              "'none'."),
               QStringLiteral("response.conversation"), eventId);
        return false;
    }
    if (response.contains(QLatin1String("input")))
        return checkInput(socket, response.value(QLatin1String("input")), eventId);
    if (!m_itemText.contains(socket)) {
        reject(socket, QStringLiteral("invalid_value"),
               QStringLiteral("There is nothing in the conversation to respond to."), {}, eventId);
        return false;
    }
    return true;
}

// reasoning: {"effort": minimal|low|medium|high|xhigh}, for models that reason.
bool FakeRealtimeService::checkReasoning(QWebSocket* socket, const QJsonValue& reasoning,
                                         const QString& path, const QString& eventId) {
    const QJsonObject o = reasoning.toObject();
    if (!reasoning.isObject() || !unknownKey(o, {"effort"}).isEmpty() ||
        !reasoningTokens.contains(o.value(QLatin1String("effort")).toString())) {
        reject(socket, QStringLiteral("invalid_value"),
               QStringLiteral("Invalid value for '%1': expected {\"effort\": \"minimal\", "
                              "\"low\", \"medium\", \"high\" or \"xhigh\"}.")
                   .arg(path),
               path, eventId);
        return false;
    }
    if (!m_model.value(socket).startsWith(QLatin1String("gpt-realtime-2"))) {
        reject(socket, QStringLiteral("unsupported_parameter"),
               QStringLiteral("'%1' is not supported with this model.").arg(path), path, eventId);
        return false;
    }
    return true;
}

void FakeRealtimeService::respond(QWebSocket* socket, const QJsonObject& request) {
    ++responses;
    // Out of band, the response's own input replaces the conversation.
    const QJsonArray input = request.value(QLatin1String("input")).toArray();
    const QString text =
        readOf(input.isEmpty() ? m_itemText.value(socket) : messageText(input.last().toObject()));
    texts << text;
    const int reading = ++m_readings[text];
    Script now = next.isEmpty() ? script : next.takeFirst();
    if (now == Script::Answer && incompleteAbove > 0 && text.size() > incompleteAbove)
        now = Script::Incomplete;
    if (now == Script::Answer && !filteredWord.isEmpty() && text.contains(filteredWord))
        now = Script::ContentFilter;
    if (now == Script::Silent)
        return;

    QString spoken = text;
    for (const auto& [written, said] : spokenForms)
        spoken.replace(written, said);
    if (!transcripts.isEmpty())
        spoken = transcripts.takeFirst();
    else if (!transcript.isEmpty())
        spoken = transcript;
    else if (reading <= paraphrasedReadings ||
             (paraphraseEvery > 0 && responses % paraphraseEvery == 0))
        spoken = Paraphrase(spoken);
    QByteArray audio = pcms.isEmpty() ? pcm : pcms.takeFirst();
    if (secondsPerCharacter > 0) {
        audio =
            tonePcm(int(double(text.size()) * secondsPerCharacter * RealtimeEngine::kSampleRate));
    }
    // The model thinks first (models of the gpt-realtime-2 line; "low" is
    // their default effort), then speaks: all of it counts against the
    // response's limit, and a whole reading that would pass it stops there.
    const QString effort = request.value(QLatin1String("reasoning"))
                               .toObject()
                               .value(QLatin1String("effort"))
                               .toString(m_effort.value(socket, QStringLiteral("low")));
    const int reasoning = m_model.value(socket).startsWith(QLatin1String("gpt-realtime-2"))
                              ? reasoningTokens.value(effort)
                              : 0;
    const QByteArray preambleAudio =
        preamble.isEmpty() ? QByteArray() : tonePcm(RealtimeEngine::kSampleRate * 2 / 5);
    const auto speechTokens = [](const QByteArray& pcm, const QString& words) {
        return pcm.size() / 2.0 / RealtimeEngine::kSampleRate * 20.0 + double(words.size()) / 4.0;
    };
    const double tokens =
        reasoning + speechTokens(preambleAudio, preamble) + speechTokens(audio, spoken);
    const QJsonValue limit = request.value(QLatin1String("max_output_tokens"));
    const double allowed = limit.isDouble() ? limit.toDouble() : double(modelMaxOutputTokens);
    if (now == Script::Answer && tokens > allowed)
        now = Script::Incomplete;

    // Each step goes out at its time (all at once without a real-time factor).
    struct Step {
        double atMs;
        QJsonObject event;
        int closeCode = 0; // a close frame instead of an event
        QString reason;
        bool drop = false; // the connection cut instead
    };
    QList<Step> steps;
    double clock = 0;
    const auto emitEvent = [&](const QJsonObject& e) { steps.append({clock, e, 0, {}, false}); };

    const QString responseId = nextId("resp");
    const QString preambleId = preamble.isEmpty() ? QString() : nextId("item");
    const QString itemId = nextId("item");
    const int readingIndex = preamble.isEmpty() ? 0 : 1;
    QJsonObject where{{QStringLiteral("response_id"), responseId},
                      {QStringLiteral("item_id"), itemId},
                      {QStringLiteral("output_index"), readingIndex},
                      {QStringLiteral("content_index"), 0}};
    const auto at = [&](const char* type, QJsonObject fields = {}) {
        for (auto it = where.begin(); it != where.end(); ++it)
            fields.insert(it.key(), it.value());
        return typed(type, fields);
    };
    const auto newItem = [&](const QString& id, const char* phase) {
        QJsonObject o{{QStringLiteral("id"), id},
                      {QStringLiteral("object"), QStringLiteral("realtime.item")},
                      {QStringLiteral("type"), QStringLiteral("message")},
                      {QStringLiteral("status"), QStringLiteral("in_progress")},
                      {QStringLiteral("role"), QStringLiteral("assistant")},
                      {QStringLiteral("content"), QJsonArray()}};
        if (phases)
            o.insert(QStringLiteral("phase"), QString::fromLatin1(phase));
        return o;
    };
    QJsonObject item = newItem(itemId, "final_answer");
    QJsonObject preambleItem = newItem(preambleId, "commentary");
    const auto response = [&](const QString& status, const QJsonValue& details) {
        const double outputTokens = std::min(tokens, allowed);
        const QJsonObject usage{
            {QStringLiteral("total_tokens"), 400 + int(outputTokens)},
            {QStringLiteral("input_tokens"), 400},
            {QStringLiteral("output_tokens"), int(outputTokens)},
            {QStringLiteral("input_token_details"),
             QJsonObject{{QStringLiteral("text_tokens"), 400},
                         {QStringLiteral("audio_tokens"), 0},
                         {QStringLiteral("cached_tokens"), 0}}},
            {QStringLiteral("output_token_details"),
             QJsonObject{
                 {QStringLiteral("text_tokens"), int(spoken.size() / 4)},
                 {QStringLiteral("audio_tokens"),
                  std::max(0, int(outputTokens) - reasoning - int(spoken.size() / 4))},
                 {QStringLiteral("reasoning_tokens"), std::min(reasoning, int(outputTokens))}}}};
        usages << usage;
        QJsonArray output{item};
        if (!preamble.isEmpty())
            output.prepend(preambleItem);
        return QJsonObject{
            {QStringLiteral("id"), responseId},
            {QStringLiteral("object"), QStringLiteral("realtime.response")},
            {QStringLiteral("conversation_id"),
             request.value(QLatin1String("conversation")).toString() == QLatin1String("none")
                 ? QJsonValue()
                 : QJsonValue(QStringLiteral("conv_fake"))},
            {QStringLiteral("status"), status},
            {QStringLiteral("status_details"), details},
            {QStringLiteral("output"), output},
            {QStringLiteral("usage"), usage},
            {QStringLiteral("max_output_tokens"),
             limit.isUndefined() ? QJsonValue(QStringLiteral("inf")) : limit}};
    };
    const auto done = [&](const QString& status, const QJsonValue& details) {
        emitEvent(
            typed("response.done", {{QStringLiteral("response"), response(status, details)}}));
    };
    const auto rateLimits = [&](int remaining) {
        if (remaining == 0 && !usedUpLimits.isEmpty()) {
            QJsonArray limits;
            for (const auto& [name, reset] : usedUpLimits)
                limits.append(QJsonObject{{QStringLiteral("name"), name},
                                          {QStringLiteral("limit"), 1000},
                                          {QStringLiteral("remaining"), 0},
                                          {QStringLiteral("reset_seconds"), reset}});
            emitEvent(typed("rate_limits.updated", {{QStringLiteral("rate_limits"), limits}}));
            return;
        }
        const QJsonArray limits{
            QJsonObject{{QStringLiteral("name"), QStringLiteral("requests")},
                        {QStringLiteral("limit"), 1000},
                        {QStringLiteral("remaining"), remaining},
                        {QStringLiteral("reset_seconds"), resetSeconds}},
            QJsonObject{{QStringLiteral("name"), QStringLiteral("tokens")},
                        {QStringLiteral("limit"), 40000},
                        {QStringLiteral("remaining"), remaining > 0 ? 39000 : 0},
                        {QStringLiteral("reset_seconds"), remaining > 0 ? 0.05 : resetSeconds}}};
        emitEvent(typed("rate_limits.updated", {{QStringLiteral("rate_limits"), limits}}));
    };
    // Audio and transcript in pieces; the first piece is one byte longer, so
    // that samples span pieces.
    const auto deltas = [&](const QByteArray& bytes, const QString& words) {
        const qsizetype pieces =
            std::max<qsizetype>(1, (bytes.size() - 1 + kChunkBytes - 1) / kChunkBytes);
        const qsizetype perPiece = words.size() / pieces + 1;
        for (qsizetype i = 0; i < pieces; ++i) {
            const qsizetype start = i == 0 ? 0 : i * kChunkBytes + 1;
            const QByteArray chunk = bytes.mid(start, i == 0 ? kChunkBytes + 1 : kChunkBytes);
            const QString part = words.mid(i * perPiece, perPiece);
            if (!part.isEmpty())
                emitEvent(at("response.output_audio_transcript.delta",
                             {{QStringLiteral("delta"), part}}));
            emitEvent(at("response.output_audio.delta",
                         {{QStringLiteral("delta"), QString::fromLatin1(chunk.toBase64())}}));
            if (realTimeFactor > 0)
                clock += 1000.0 * double(chunk.size()) / 2 / RealtimeEngine::kSampleRate /
                         realTimeFactor;
        }
    };

    emitEvent(typed("response.created",
                    {{QStringLiteral("response"),
                      QJsonObject{{QStringLiteral("id"), responseId},
                                  {QStringLiteral("object"), QStringLiteral("realtime.response")},
                                  {QStringLiteral("status"), QStringLiteral("in_progress")},
                                  {QStringLiteral("output"), QJsonArray()}}}}));
    if (now == Script::RateLimited || now == Script::LimitsUsedUp) {
        rateLimits(0);
        if (now == Script::RateLimited) {
            const QJsonObject error = errorObject(
                "invalid_request_error", QStringLiteral("rate_limit_exceeded"),
                QStringLiteral("Rate limit reached for %1 on tokens per min.").arg(kRealtimeModel));
            done(QStringLiteral("failed"),
                 QJsonObject{{QStringLiteral("type"), QStringLiteral("failed")},
                             {QStringLiteral("error"), error}});
        } else {
            done(QStringLiteral("failed"),
                 QJsonObject{{QStringLiteral("type"), QStringLiteral("failed")}});
        }
    } else if (now == Script::QuotaExhausted || now == Script::InferenceRateLimited) {
        const QJsonObject error =
            now == Script::QuotaExhausted
                ? errorObject("insufficient_quota", QStringLiteral("insufficient_quota"),
                              QStringLiteral("You exceeded your current quota, please check your "
                                             "plan and billing details."))
                : errorObject("invalid_request_error",
                              QStringLiteral("inference_rate_limit_exceeded"),
                              QStringLiteral("Inference rate limit exceeded, please retry later."));
        if (now == Script::InferenceRateLimited)
            emitEvent(typed("error", {{QStringLiteral("error"), error}}));
        done(QStringLiteral("failed"),
             QJsonObject{{QStringLiteral("type"), QStringLiteral("failed")},
                         {QStringLiteral("error"), error}});
    } else {
        rateLimits(now == Script::LastAllowed ? 0 : 999);
        if (!preamble.isEmpty()) {
            // The preamble is an item of its own, spoken whole before the reading.
            where.insert(QStringLiteral("item_id"), preambleId);
            where.insert(QStringLiteral("output_index"), 0);
            emitEvent(at("response.output_item.added", {{QStringLiteral("item"), preambleItem}}));
            emitEvent(typed("conversation.item.added", {{QStringLiteral("item"), preambleItem}}));
            deltas(preambleAudio, preamble);
            emitEvent(at("response.output_audio.done"));
            emitEvent(at("response.output_audio_transcript.done",
                         {{QStringLiteral("transcript"), preamble}}));
            preambleItem.insert(QStringLiteral("status"), QStringLiteral("completed"));
            preambleItem.insert(
                QStringLiteral("content"),
                QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("output_audio")},
                                       {QStringLiteral("transcript"), preamble}}});
            emitEvent(at("response.output_item.done", {{QStringLiteral("item"), preambleItem}}));
            where.insert(QStringLiteral("item_id"), itemId);
            where.insert(QStringLiteral("output_index"), readingIndex);
        }
        emitEvent(at("response.output_item.added", {{QStringLiteral("item"), item}}));
        emitEvent(typed("conversation.item.added", {{QStringLiteral("item"), item}}));
        emitEvent(at(
            "response.content_part.added",
            {{QStringLiteral("part"), QJsonObject{{QStringLiteral("type"), QStringLiteral("audio")},
                                                  {QStringLiteral("transcript"), QString()}}}}));
        const QByteArray firstPiece = audio.left(1001); // odd: samples span deltas
        switch (now) {
        case Script::Answer:
        case Script::LastAllowed: {
            deltas(audio, spoken);
            emitEvent(at("response.output_audio.done"));
            emitEvent(at("response.output_audio_transcript.done",
                         {{QStringLiteral("transcript"), spoken}}));
            const QJsonObject part{{QStringLiteral("type"), QStringLiteral("audio")},
                                   {QStringLiteral("transcript"), spoken}};
            emitEvent(at("response.content_part.done", {{QStringLiteral("part"), part}}));
            item.insert(QStringLiteral("status"), QStringLiteral("completed"));
            item.insert(
                QStringLiteral("content"),
                QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("output_audio")},
                                       {QStringLiteral("transcript"), spoken}}});
            emitEvent(at("response.output_item.done", {{QStringLiteral("item"), item}}));
            emitEvent(typed("conversation.item.done", {{QStringLiteral("item"), item}}));
            done(QStringLiteral("completed"), QJsonValue());
            break;
        }
        case Script::CloseMidAnswer:
        case Script::CloseCode4000: {
            deltas(firstPiece, QString());
            Step close{clock, {}, 0, {}, false};
            close.closeCode = now == Script::CloseCode4000 ? 4000 : 1001;
            close.reason = now == Script::CloseCode4000
                               ? QStringLiteral("Die Sitzung hat ihre längste Dauer erreicht.")
                               : QStringLiteral("Server wird neu gestartet");
            steps.append(close);
            break;
        }
        case Script::DropMidAnswer: {
            deltas(firstPiece, QString());
            Step drop{clock, {}, 0, {}, false};
            drop.drop = true;
            steps.append(drop);
            break;
        }
        case Script::FailedStatus:
        case Script::InvalidRequest: {
            deltas(firstPiece, QString());
            const QJsonObject error =
                now == Script::FailedStatus
                    ? errorObject("server_error", QString(),
                                  QStringLiteral("The server had an error."))
                    : errorObject("invalid_request_error", QStringLiteral("invalid_value"),
                                  QStringLiteral("The voice cannot be used with this model."));
            done(QStringLiteral("failed"),
                 QJsonObject{{QStringLiteral("type"), QStringLiteral("failed")},
                             {QStringLiteral("error"), error}});
            break;
        }
        case Script::Incomplete:
        case Script::Cancelled:
            deltas(audio.left(audio.size() / 3), spoken.left(spoken.size() / 3));
            done(now == Script::Incomplete ? QStringLiteral("incomplete")
                                           : QStringLiteral("cancelled"),
                 QJsonObject{{QStringLiteral("type"), now == Script::Incomplete
                                                          ? QStringLiteral("incomplete")
                                                          : QStringLiteral("cancelled")},
                             {QStringLiteral("reason"), now == Script::Incomplete
                                                            ? QStringLiteral("max_output_tokens")
                                                            : QStringLiteral("turn_detected")}});
            break;
        case Script::ContentFilter:
            deltas(audio.left(audio.size() / 4), spoken.left(spoken.size() / 4));
            done(QStringLiteral("incomplete"),
                 QJsonObject{{QStringLiteral("type"), QStringLiteral("incomplete")},
                             {QStringLiteral("reason"), QStringLiteral("content_filter")}});
            break;
        case Script::SessionExpired: {
            deltas(firstPiece, QString());
            emitEvent(typed(
                "error", {{QStringLiteral("error"),
                           errorObject("invalid_request_error", QStringLiteral("session_expired"),
                                       QStringLiteral("Your session hit the maximum duration of "
                                                      "60 minutes."))}}));
            Step close{clock, {}, 1000, {}, false};
            steps.append(close);
            break;
        }
        case Script::ErrorEvent:
            deltas(firstPiece, QString());
            emitEvent(
                typed("error", {{QStringLiteral("error"),
                                 errorObject("server_error", QStringLiteral("internal"),
                                             QStringLiteral("The model stopped unexpectedly."))}}));
            break;
        case Script::NoAudio:
            done(QStringLiteral("completed"), QJsonValue());
            break;
        case Script::BadAudio:
            emitEvent(at("response.output_audio.delta",
                         {{QStringLiteral("delta"), QStringLiteral("@@ kein base64 @@")}}));
            done(QStringLiteral("completed"), QJsonValue());
            break;
        case Script::RateLimited:
        case Script::LimitsUsedUp:
        case Script::QuotaExhausted:
        case Script::InferenceRateLimited:
        case Script::Silent:
            break;
        }
    }

    // Steps go out in order, each when its time has come.
    auto queue = std::make_shared<QList<Step>>(std::move(steps));
    auto clockStarted = std::make_shared<QElapsedTimer>();
    clockStarted->start();
    auto pump = std::make_shared<std::function<void()>>();
    *pump = [this, socket, queue, clockStarted, self = std::weak_ptr(pump)] {
        while (!queue->isEmpty() && queue->first().atMs <= double(clockStarted->elapsed())) {
            const Step step = queue->takeFirst();
            if (step.drop) {
                socket->flush();
                socket->abort();
                queue->clear();
            } else if (step.closeCode != 0) {
                socket->close(QWebSocketProtocol::CloseCode(step.closeCode), step.reason);
                queue->clear();
            } else {
                sendEvent(socket, step.event, nextId("event"));
            }
        }
        if (queue->isEmpty())
            return;
        const int wait = std::max(1, int(queue->first().atMs - double(clockStarted->elapsed())));
        // The timer keeps the pump alive until it fires.
        QTimer::singleShot(wait, socket, [next = self.lock()] { (*next)(); });
    };
    (*pump)();
}
