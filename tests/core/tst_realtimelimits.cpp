// A realtime service that never finishes its answer: the session ends at the
// answer's cap or at its deadline, with a message, and is not tried again.
#include "speech/CancelToken.h"
#include "speech/RealtimeEngine.h"
#include "speech/RealtimeResponse.h"

#include <QFile>

#include <optional>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

using Code = SynthesisOutcome::Code;

const QString kKey = QStringLiteral("sk-test-0123456789");

// How the stand-in answers response.create.
enum class Flood {
    Audio,      // audio deltas without end, as fast as they go
    OneHuge,    // one audio delta far larger than the cap
    Transcript, // transcript deltas without end
    Trickle,    // a small event every 20 ms, never a response.done
};

// Answers every session the same way; lives on the test's thread, which the
// session's own event loop serves.
class EndlessService {
public:
    explicit EndlessService(Flood flood)
        : m_flood(flood), m_server(QStringLiteral("endless"), QWebSocketServer::NonSecureMode) {
        QObject::connect(&m_server, &QWebSocketServer::newConnection, &m_server, [this] {
            QWebSocket* socket = m_server.nextPendingConnection();
            socket->setParent(&m_server);
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                             [this, socket](const QString& m) {
                                 const QString type = QJsonDocument::fromJson(m.toUtf8())
                                                          .object()
                                                          .value(QLatin1String("type"))
                                                          .toString();
                                 if (type == QLatin1String("response.create"))
                                     start(socket);
                             });
        });
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost); }
    QString url() const {
        return QStringLiteral("ws://127.0.0.1:%1/v1/realtime").arg(m_server.serverPort());
    }
    qint64 sentBytes = 0;

private:
    static QString event(const char* type, const char* field, const QString& value) {
        return QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("type"), QString::fromLatin1(type)},
                                      {QString::fromLatin1(field), value}})
                .toJson(QJsonDocument::Compact));
    }

    void start(QWebSocket* socket) {
        const QString audio = event("response.output_audio.delta", "delta",
                                    QString::fromLatin1(QByteArray(48000, '\x11').toBase64()));
        if (m_flood == Flood::OneHuge) {
            socket->sendTextMessage(
                event("response.output_audio.delta", "delta",
                      QString::fromLatin1(QByteArray(4 << 20, '\x11').toBase64())));
            return;
        }
        auto* timer = new QTimer(socket);
        timer->setInterval(m_flood == Flood::Trickle ? 20 : 0);
        QObject::connect(timer, &QTimer::timeout, socket, [this, socket, audio] {
            if (socket->state() != QAbstractSocket::ConnectedState)
                return;
            switch (m_flood) {
            case Flood::Audio:
                sentBytes += socket->sendTextMessage(audio);
                break;
            case Flood::Transcript:
                socket->sendTextMessage(
                    event("response.output_audio_transcript.delta", "delta", QString(4000, u'x')));
                break;
            case Flood::Trickle:
                socket->sendTextMessage(
                    event("rate_limits.updated", "event_id", QStringLiteral("e")));
                break;
            case Flood::OneHuge:
                break;
            }
        });
        timer->start();
    }

    Flood m_flood;
    QWebSocketServer m_server;
};

} // namespace

class TestRealtimeLimits : public QObject {
    Q_OBJECT

private slots:
    // The service's events of a session read after the string the session
    // was made from is gone (the fuzzer's input): the answer keeps its own
    // copy of the text it compares transcripts with.
    void theAnswerKeepsItsOwnText() {
        QFile input(QStringLiteral(TEST_DATA_DIR "/fuzz/realtime/transcript-after-text-gone"));
        QVERIFY(input.open(QIODevice::ReadOnly));
        std::optional<RealtimeResponse> response;
        {
            const QString text = QStringLiteral("Guten Tag, Welt.");
            response.emplace(text, 64 * 1024);
        }
        std::optional<SynthesisOutcome> ended;
        for (const QByteArray& line : input.readAll().split('\n'))
            if (!ended)
                ended = response->Read(QString::fromUtf8(line));
        // The session ended on the input's last event; under the sanitizer
        // a text borrowed from the gone string would have been read above.
        QVERIFY(ended.has_value());
    }

    void endsAnswerWithoutEnd_data() {
        QTest::addColumn<int>("flood");
        QTest::addColumn<qint64>("maxPcmBytes");
        QTest::addColumn<qint64>("deadlineMs");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said");
        QTest::newRow("audio without end")
            << int(Flood::Audio) << qint64(1 << 20) << qint64(60000) << int(Code::ServiceError)
            << QStringLiteral("größer als 1 MB");
        QTest::newRow("one message beyond the cap")
            << int(Flood::OneHuge) << qint64(1 << 20) << qint64(60000) << int(Code::ServiceError)
            << QStringLiteral("größer als 1 MB");
        QTest::newRow("transcript without end")
            << int(Flood::Transcript) << qint64(0) << qint64(60000) << int(Code::ServiceError)
            << QStringLiteral("größer als");
        QTest::newRow("small events, never done")
            << int(Flood::Trickle) << qint64(0) << qint64(1000) << int(Code::TimedOut)
            << QStringLiteral("länger als 1 s");
    }

    void endsAnswerWithoutEnd() {
        QFETCH(int, flood);
        QFETCH(qint64, maxPcmBytes);
        QFETCH(qint64, deadlineMs);
        QFETCH(int, code);
        QFETCH(QString, said);
        EndlessService service{Flood(flood)};
        QVERIFY(service.listen());
        RealtimeEngine::Options o;
        o.baseUrl = service.url();
        o.apiKey = kKey;
        o.timeoutMs = 10000;
        o.deadlineMs = deadlineMs;
        o.maxPcmBytes = maxPcmBytes;
        SpokenPart spoken;
        const SynthesisOutcome outcome = RealtimeEngine(o).Speak(
            QStringLiteral("Hallo"), QStringLiteral("marin"), 1.0, CancelToken(), spoken);
        QCOMPARE(int(outcome.code), code);
        QVERIFY2(outcome.message.contains(said), qPrintable(outcome.message));
        QVERIFY(!outcome.retryable); // it would only do the same again
        QVERIFY(spoken.mp3.isEmpty());
    }

    // The cap is the text's: room for the slowest reading of it.
    void pcmCapGrowsWithTheText() {
        QCOMPARE(RealtimeEngine::PcmLimit(5), qint64(64) << 20);
        QCOMPARE(RealtimeEngine::PcmLimit(4096), qint64(128) << 20);
    }
};

QTEST_GUILESS_MAIN(TestRealtimeLimits)
#include "tst_realtimelimits.moc"
