// A proxy configured for the machine must never see a request to a server on
// the machine itself: the request carries the API key, over plain http even
// in clear.
#include "speech/CancelToken.h"
#include "speech/RealtimeEngine.h"
#include "speech/SpeechRequest.h"

#include "EnvGuard.h"
#include "FakeRealtimeService.h"
#include "TtsTestServer.h"

#include <QNetworkProxyFactory>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>

#include <memory>

namespace {

const QString kKey = QStringLiteral("sk-test-0123456789");

} // namespace

class TestLoopbackProxy : public QObject {
    Q_OBJECT

    // Stands where a proxy would: counts who connects and answers nothing.
    QTcpServer m_proxy;
    std::vector<std::unique_ptr<EnvGuard>> m_env;

    // Connections the proxy has had since the last call.
    int proxyConnections() {
        m_proxy.waitForNewConnection(0);
        int count = 0;
        while (QTcpSocket* socket = m_proxy.nextPendingConnection()) {
            ++count;
            socket->abort();
            socket->deleteLater();
        }
        return count;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_proxy.listen(QHostAddress::LocalHost));
        const QByteArray proxy = "http://127.0.0.1:" + QByteArray::number(m_proxy.serverPort());
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            m_env.push_back(std::make_unique<EnvGuard>(name, proxy));
        for (const char* name : {"no_proxy", "NO_PROXY"})
            m_env.push_back(std::make_unique<EnvGuard>(name, QByteArray()));
        // Qt follows the same variables once it uses the system's settings.
        QNetworkProxyFactory::setUseSystemConfiguration(true);
    }

    void cleanupTestCase() {
        QNetworkProxyFactory::setUseSystemConfiguration(false);
        m_env.clear();
    }

    void speechRequestGoesDirect_data() {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("host");
        QTest::newRow("http to 127.0.0.1") << false << QStringLiteral("127.0.0.1");
        QTest::newRow("http to localhost") << false << QStringLiteral("localhost");
        QTest::newRow("https to 127.0.0.1") << true << QStringLiteral("127.0.0.1");
    }

    void speechRequestGoesDirect() {
        QFETCH(bool, tls);
        QFETCH(QString, host);
        TtsTestServer server(tls ? TtsTestServer::Tls::Trusted : TtsTestServer::Tls::None);
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        SpeechRequest::Options o;
        o.baseUrl = QStringLiteral("%1://%2:%3/mp3/v1")
                        .arg(tls ? QStringLiteral("https") : QStringLiteral("http"), host)
                        .arg(server.port());
        o.caBundle = TtsTestServer::caFile();
        o.timeoutMs = 3000; // through the silent proxy, it would end here
        QByteArray mp3;
        const SynthesisOutcome outcome = SpeechRequest::Fetch(
            QStringLiteral("Hallo"), QStringLiteral("onyx"), 1.0, kKey, mp3, o);
        QCOMPARE(proxyConnections(), 0);
        QCOMPARE(outcome.code, SynthesisOutcome::Code::Ok);
        QCOMPARE(server.requests().size(), 1);
        QVERIFY(server.requests().first().head.contains("Bearer " + kKey.toUtf8()));
    }

    void realtimeSessionGoesDirect_data() {
        QTest::addColumn<QString>("host");
        QTest::newRow("ws to 127.0.0.1") << QStringLiteral("127.0.0.1");
        QTest::newRow("ws to localhost") << QStringLiteral("localhost");
    }

    void realtimeSessionGoesDirect() {
        QFETCH(QString, host);
        // Also past a proxy set for the whole program.
        QNetworkProxy::setApplicationProxy(QNetworkProxy(
            QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_proxy.serverPort()));
        const auto restore = qScopeGuard([] { QNetworkProxy::setApplicationProxy({}); });
        FakeRealtimeService service;
        QVERIFY(service.listen());
        RealtimeEngine::Options o;
        o.baseUrl = service.url().replace(QStringLiteral("127.0.0.1"), host);
        o.apiKey = kFakeRealtimeKey;
        o.timeoutMs = 3000;
        SpokenPart spoken;
        const SynthesisOutcome outcome = RealtimeEngine(o).Speak(
            QStringLiteral("Hallo"), QStringLiteral("marin"), 1.0, CancelToken(), spoken);
        QCOMPARE(proxyConnections(), 0);
        QCOMPARE(outcome.code, SynthesisOutcome::Code::Ok);
        QCOMPARE(service.connections, 1);
    }
};

QTEST_GUILESS_MAIN(TestLoopbackProxy)
#include "tst_loopbackproxy.moc"
