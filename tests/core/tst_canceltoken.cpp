#include "speech/CancelToken.h"

#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <thread>

class TestCancelToken : public QObject {
    Q_OBJECT

private slots:
    // A wait ends when the token is cancelled from another thread, long
    // before its time is up; a wait on a cancelled token does not start.
    void waitWakesOnCancel() {
        CancelToken token;
        QVERIFY(token.WaitFor(1));
        std::thread stopper([&token] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            token.Cancel();
        });
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!token.WaitFor(60000));
        stopper.join();
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(token.IsCancelled());
        QVERIFY(!token.WaitFor(60000));

        token.Reset();
        QVERIFY(!token.IsCancelled());
        QVERIFY(token.WaitFor(1));
    }

    // Listeners hear the cancel once, also when they come late; one that is
    // gone hears nothing.
    void listeners() {
        CancelToken token;
        int early = 0, gone = 0, late = 0;
        const CancelToken::Listener a = token.OnCancel([&] { ++early; });
        {
            const CancelToken::Listener b = token.OnCancel([&] { ++gone; });
        }
        token.Cancel();
        token.Cancel();
        const CancelToken::Listener c = token.OnCancel([&] { ++late; });
        QCOMPARE(early, 1);
        QCOMPARE(gone, 0);
        QCOMPARE(late, 1);
    }
};

QTEST_APPLESS_MAIN(TestCancelToken)
#include "tst_canceltoken.moc"
