#include "speech/CancelToken.h"
#include "speech/RealtimeEngine.h"
#include "speech/TranscriptCheck.h"

#include "FakeRealtimeService.h"
#include "Mpg123Probe.h"
#include "TestPaths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtEndian>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

const QString kKey = kFakeRealtimeKey;
const QString kModel = QStringLiteral("gpt-realtime-2.1-mini");

using Code = SynthesisOutcome::Code;

struct Outcome {
    int result = 0; // the SynthesisOutcome's code
    QByteArray mp3;
    QString transcript;
    QString message;
    bool retryable = false;
};

Outcome speak(const RealtimeEngine::Options& o, const QString& text,
              const QString& voice = QStringLiteral("marin"), double speed = 1.0,
              const CancelToken& cancel = CancelToken()) {
    SpokenPart spoken;
    const SynthesisOutcome outcome = RealtimeEngine(o).Speak(text, voice, speed, cancel, spoken);
    Outcome out;
    out.result = int(outcome.code);
    out.mp3 = spoken.mp3;
    out.transcript = spoken.transcript.value_or(QString());
    out.message = outcome.message;
    out.retryable = outcome.retryable;
    return out;
}

} // namespace

class TestRealtimeSession : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeRealtimeService> m_service;

    RealtimeEngine::Options options() const {
        RealtimeEngine::Options o;
        o.baseUrl = m_service->url();
        o.apiKey = kKey;
        o.timeoutMs = 10000;
        return o;
    }

private slots:
    void init() {
        m_service = std::make_unique<FakeRealtimeService>();
        QVERIFY(m_service->listen());
    }

    void cleanup() { m_service.reset(); }

    void speaksText_data() {
        QTest::addColumn<QString>("voice");
        QTest::addColumn<double>("speed");
        QTest::addColumn<QString>("sentVoice");
        QTest::addColumn<double>("sentSpeed");
        QTest::newRow("onyx is ash") << "onyx" << 1.0 << "ash" << 1.0;
        QTest::newRow("fable is ballad, speed raised") << "fable" << 0.1 << "ballad" << 0.25;
        QTest::newRow("nova is coral, speed lowered") << "nova" << 2.0 << "coral" << 1.5;
        QTest::newRow("alloy stays") << "alloy" << 1.25 << "alloy" << 1.25;
        QTest::newRow("realtime voice, any case") << " Cedar " << 0.8 << "cedar" << 0.8;
        QTest::newRow("unknown voice is marin") << "roboter" << 1.0 << "marin" << 1.0;
    }

    void speaksText() {
        QFETCH(QString, voice);
        QFETCH(double, speed);
        QFETCH(QString, sentVoice);
        QFETCH(double, sentSpeed);
        // Quotes, backslashes and line breaks must reach the service unchanged.
        const QString text = QStringLiteral("Er sagte: „Grüß dich“ und \"tschüss\".\r\n\tZeile 2 "
                                            "mit \\ Backslash und {\"json\": 1}.");
        m_service->transcript = text;
        const Outcome out =
            speak(options(), QStringLiteral("  ") + text + QStringLiteral("\n"), voice, speed);
        QCOMPARE(out.result, int(Code::Ok));
        QVERIFY(out.message.isEmpty());
        QCOMPARE(out.transcript, text);
        QVERIFY(TranscriptCheck::Matches(text, out.transcript));

        QCOMPARE(m_service->connections, 1);
        QCOMPARE(m_service->authorization, "Bearer " + kKey.toUtf8());
        QCOMPARE(m_service->requestUrl.path(), QStringLiteral("/v1/realtime"));
        QCOMPARE(QUrlQuery(m_service->requestUrl).queryItemValue(QStringLiteral("model")), kModel);
        QCOMPARE(m_service->eventTypes(), QStringList({QStringLiteral("session.update"),
                                                       QStringLiteral("conversation.item.create"),
                                                       QStringLiteral("response.create")}));

        const QJsonObject session = m_service->event(QStringLiteral("session.update"))
                                        .value(QLatin1String("session"))
                                        .toObject();
        QCOMPARE(session.value(QLatin1String("type")).toString(), QStringLiteral("realtime"));
        QCOMPARE(session.value(QLatin1String("output_modalities")).toArray(),
                 QJsonArray{QStringLiteral("audio")});
        QVERIFY(session.value(QLatin1String("instructions"))
                    .toString()
                    .contains(QStringLiteral("Wort für Wort")));
        const QJsonObject output = session.value(QLatin1String("audio"))
                                       .toObject()
                                       .value(QLatin1String("output"))
                                       .toObject();
        const QJsonObject format = output.value(QLatin1String("format")).toObject();
        QCOMPARE(format.value(QLatin1String("type")).toString(), QStringLiteral("audio/pcm"));
        QCOMPARE(format.value(QLatin1String("rate")).toInt(), 24000);
        QCOMPARE(output.value(QLatin1String("voice")).toString(), sentVoice);
        QCOMPARE(output.value(QLatin1String("speed")).toDouble(), sentSpeed);

        const QJsonObject item = m_service->event(QStringLiteral("conversation.item.create"))
                                     .value(QLatin1String("item"))
                                     .toObject();
        QCOMPARE(item.value(QLatin1String("type")).toString(), QStringLiteral("message"));
        QCOMPARE(item.value(QLatin1String("role")).toString(), QStringLiteral("user"));
        const QJsonArray content = item.value(QLatin1String("content")).toArray();
        QCOMPARE(content.size(), 1);
        QCOMPARE(content[0].toObject().value(QLatin1String("type")).toString(),
                 QStringLiteral("input_text"));
        QCOMPARE(content[0].toObject().value(QLatin1String("text")).toString(), text);

        // The MP3 holds exactly the samples sent.
        const Mpg123Probe d = Mpg123Probe::Run(out.mp3, Mpg123Probe::Gapless::On);
        QVERIFY(d.ok());
        QCOMPARE(d.rate, 24000L);
        QCOMPARE(d.channels, 1);
        QVERIFY2(std::abs(d.samples - qint64(m_service->pcm.size() / 2)) <= 1152,
                 qPrintable(QString::number(d.samples)));
    }

    // The model goes into the URL as one query value, whatever it contains.
    void modelIsOneQueryValue() {
        RealtimeEngine::Options o = options();
        o.baseUrl += QStringLiteral("?model=alt&x=1");
        o.model = QStringLiteral("mein-modell&key=1#x");
        m_service->transcript = QStringLiteral("Hallo");
        QCOMPARE(speak(o, QStringLiteral("Hallo")).result, int(Code::Ok));
        const QUrlQuery query(m_service->requestUrl);
        QCOMPARE(query.allQueryItemValues(QStringLiteral("model"), QUrl::FullyDecoded),
                 QStringList{o.model});
        QCOMPARE(query.queryItemValue(QStringLiteral("x")), QStringLiteral("1"));
        QVERIFY(!query.hasQueryItem(QStringLiteral("key")));
    }

    // The service may speak something else; the caller sees it in the transcript.
    void reportsWhatWasSpoken() {
        const QString text = QStringLiteral("Wie spät ist es?");
        m_service->transcript =
            QStringLiteral("Es ist leider nicht möglich, die Uhrzeit zu nennen.");
        const Outcome out = speak(options(), text);
        QCOMPARE(out.result, int(Code::Ok));
        QCOMPARE(out.transcript, m_service->transcript);
        QVERIFY(!TranscriptCheck::Matches(text, out.transcript));
    }

    void failures_data() {
        QTest::addColumn<int>("script");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("message");
        const int normal = 10000;
        QTest::newRow("error event for a bad key")
            << int(Script::Answer) << QStringLiteral("sk-wrong") << normal
            << int(Code::ServiceError)
            << QStringLiteral("Der Dienst meldet: Incorrect API key provided.");
        QTest::newRow("closed mid-answer")
            << int(Script::CloseMidAnswer) << kKey << normal << int(Code::ConnectionLost)
            << QStringLiteral("Server wird neu gestartet");
        QTest::newRow("connection cut mid-answer")
            << int(Script::DropMidAnswer) << kKey << normal << int(Code::ConnectionLost)
            << QStringLiteral("vor dem Ende der Antwort");
        QTest::newRow("status failed")
            << int(Script::FailedStatus) << kKey << normal << int(Code::ServiceError)
            << QStringLiteral("Der Dienst meldet: The server had an error.");
        QTest::newRow("status incomplete")
            << int(Script::Incomplete) << kKey << normal << int(Code::ServiceError)
            << QStringLiteral("„incomplete“ (max_output_tokens)");
        QTest::newRow("completed without audio")
            << int(Script::NoAudio) << kKey << normal << int(Code::ServiceError)
            << QStringLiteral("keine Sprache");
        QTest::newRow("audio not base64")
            << int(Script::BadAudio) << kKey << normal << int(Code::ServiceError)
            << QStringLiteral("unlesbare Audiodaten");
        QTest::newRow("no events for the time-out")
            << int(Script::Silent) << kKey << 300 << int(Code::TimedOut) << QStringLiteral("0.3 s");
    }

    void failures() {
        QFETCH(int, script);
        QFETCH(QString, key);
        QFETCH(int, timeoutMs);
        QFETCH(int, result);
        QFETCH(QString, message);
        m_service->script = Script(script);
        m_service->transcript = QStringLiteral("Hallo Welt");
        RealtimeEngine::Options o = options();
        o.apiKey = key;
        o.timeoutMs = timeoutMs;
        const Outcome out = speak(o, QStringLiteral("Hallo Welt"));
        QCOMPARE(out.result, result);
        QVERIFY(out.mp3.isEmpty());
        QVERIFY2(out.message.contains(message), qPrintable(out.message));
        QVERIFY(!out.message.contains(key));
        QCOMPARE(m_service->connections, 1);
    }

    // Nothing goes out when the address, the key or the text cannot be used.
    void rejectsBeforeConnecting_data() {
        QTest::addColumn<QString>("url"); // "{service}" is the stand-in's address
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("result");
        const QString service = QStringLiteral("{service}");
        const QString text = QStringLiteral("Hallo");
        QTest::newRow("ws:// to another host")
            << "ws://192.0.2.1:8080/v1/realtime" << kKey << text << int(Code::InsecureAddress);
        QTest::newRow("ws:// to a host name")
            << "ws://api.example.com/v1/realtime" << kKey << text << int(Code::InsecureAddress);
        QTest::newRow("https") << "https://api.example.com/v1/realtime" << kKey << text
                               << int(Code::UnusableAddress);
        QTest::newRow("no address") << QString() << kKey << text << int(Code::UnusableAddress);
        QTest::newRow("no host") << "wss:///v1/realtime" << kKey << text
                                 << int(Code::UnusableAddress);
        QTest::newRow("key with a line break")
            << service << kKey + QStringLiteral("\r\nX-Injected: 1") << text
            << int(Code::ConnectFailed);
        QTest::newRow("key with DEL")
            << service << kKey + QChar(0x7F) << text << int(Code::ConnectFailed);
        QTest::newRow("empty text")
            << service << kKey << QStringLiteral(" \r\n\t") << int(Code::EmptyText);
    }

    void rejectsBeforeConnecting() {
        QFETCH(QString, url);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(int, result);
        RealtimeEngine::Options o = options();
        o.baseUrl = QString(url).replace(QStringLiteral("{service}"), m_service->url());
        o.apiKey = key;
        const Outcome out = speak(o, text);
        QCOMPARE(out.result, result);
        QVERIFY(!out.message.isEmpty());
        QVERIFY(!out.retryable);
        QVERIFY(!out.message.contains(kKey));
        // A session that reaches the service afterwards is its first
        // connection: a connection of the refused call would have come earlier.
        m_service->transcript = QStringLiteral("Hallo");
        QCOMPARE(speak(options(), QStringLiteral("Hallo")).result, int(Code::Ok));
        QCOMPARE(m_service->connections, 1);
    }

    // A stop ends a session that waits for the service at once, not when
    // the time-out runs out; a token stopped before the start sends nothing.
    void cancels() {
        m_service->script = Script::Silent;
        RealtimeEngine::Options o = options();
        o.timeoutMs = 60000;
        CancelToken cancel;
        QTimer::singleShot(100, [&cancel] { cancel.Cancel(); });
        QElapsedTimer clock;
        clock.start();
        Outcome out = speak(o, QStringLiteral("Hallo"), QStringLiteral("marin"), 1.0, cancel);
        QCOMPARE(out.result, int(Code::Cancelled));
        QVERIFY(out.mp3.isEmpty());
        QVERIFY2(clock.elapsed() < o.timeoutMs / 2, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(m_service->connections, 1);

        m_service->events.clear();
        out = speak(o, QStringLiteral("Hallo"), QStringLiteral("marin"), 1.0, cancel);
        QCOMPARE(out.result, int(Code::Cancelled));
        // The next session's connection is the second: the stopped call made none.
        m_service->script = Script::Answer;
        m_service->transcript = QStringLiteral("Hallo");
        QCOMPARE(speak(options(), QStringLiteral("Hallo")).result, int(Code::Ok));
        QCOMPARE(m_service->connections, 2);
        // Only that session's events arrived.
        QCOMPARE(m_service->eventTypes(), QStringList({QStringLiteral("session.update"),
                                                       QStringLiteral("conversation.item.create"),
                                                       QStringLiteral("response.create")}));
    }

    // A worker thread without an event loop of its own.
    void runsOnAWorkerThread() {
        m_service->transcript = QStringLiteral("Hallo Welt");
        const RealtimeEngine::Options o = options();
        Outcome out;
        std::unique_ptr<QThread> worker(
            QThread::create([&] { out = speak(o, QStringLiteral("Hallo Welt")); }));
        worker->start();
        // The stand-in answers on this thread meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(worker->isFinished(), 20000);
        worker->wait();
        QCOMPARE(out.result, int(Code::Ok));
        QCOMPARE(out.transcript, QStringLiteral("Hallo Welt"));
        QVERIFY(Mpg123Probe::Run(out.mp3, Mpg123Probe::Gapless::On).ok());
    }

    void checksTheCertificate_data() {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<bool>("trustTestCa");
        QTest::addColumn<int>("result");
        QTest::newRow("signed by the trusted CA") << "server" << true << int(Code::Ok);
        QTest::newRow("CA not trusted") << "server" << false << int(Code::ConnectFailed);
        QTest::newRow("self-signed") << "untrusted" << true << int(Code::ConnectFailed);
    }

    void checksTheCertificate() {
        QFETCH(QString, certificate);
        QFETCH(bool, trustTestCa);
        QFETCH(int, result);
        m_service = std::make_unique<FakeRealtimeService>(QWebSocketServer::SecureMode);
        QVERIFY(m_service->listen(testDataPath(QStringLiteral("tls/%1.pem").arg(certificate)),
                                  testDataPath(QStringLiteral("tls/%1.key").arg(certificate))));
        m_service->transcript = QStringLiteral("Hallo");
        RealtimeEngine::Options o = options();
        QVERIFY(o.baseUrl.startsWith(QStringLiteral("wss://")));
        if (trustTestCa)
            o.caBundle = testDataPath(QStringLiteral("tls/ca.pem"));
        const Outcome out = speak(o, QStringLiteral("Hallo"));
        QVERIFY2(out.result == result, qPrintable(out.message));
        if (result != int(Code::Ok))
            QVERIFY(m_service->events.isEmpty()); // the key never went out
    }

    void voiceTable() {
        QCOMPARE(RealtimeEngine::Voices().size(), 10);
        for (const QString& v : RealtimeEngine::Voices())
            QCOMPARE(RealtimeEngine::MapVoice(v), v);
        const QString help = RealtimeEngine::VoiceTableHelp();
        for (const char* name : {"fable", "ballad", "onyx", "ash", "nova", "coral", "marin"})
            QVERIFY2(help.contains(QLatin1String(name)), name);
    }
};

QTEST_GUILESS_MAIN(TestRealtimeSession)
#include "tst_realtimesession.moc"
