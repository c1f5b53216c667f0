#include "settings/LoopbackHost.h"

#include <QTest>

// Only hosts on this machine may get the key in clear or skip the proxy.
class TestLoopbackHost : public QObject {
    Q_OBJECT

private slots:
    void hosts_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("localhost") << "localhost" << true;
        QTest::newRow("localhost in capitals") << "LocalHost" << true;
        QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
        QTest::newRow("anywhere in 127/8") << "127.5.6.7" << true;
        QTest::newRow("::1") << "::1" << true;
        QTest::newRow("::1 in brackets, as curl gives it") << "[::1]" << true;
        QTest::newRow("next to 127/8") << "128.0.0.1" << false;
        QTest::newRow("private network") << "10.0.0.1" << false;
        QTest::newRow("a name that starts like it") << "localhost.example.com" << false;
        QTest::newRow("a service") << "api.openai.com" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("other IPv6") << "[2001:db8::1]" << false;
    }

    void hosts() {
        QFETCH(QString, host);
        QFETCH(bool, loopback);
        QCOMPARE(LoopbackHost::Is(host), loopback);
    }
};

QTEST_GUILESS_MAIN(TestLoopbackHost)
#include "tst_loopbackhost.moc"
