#include "speech/RetryPolicy.h"

#include <QLocale>
#include <QTest>

#include <algorithm>
#include <climits>

namespace {

const QDateTime kNow(QDate(2024, 5, 1), QTime(12, 0, 0), Qt::UTC);

} // namespace

class TestRetryPolicy : public QObject {
    Q_OBJECT
private slots:
    void isRetryable_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("connectionFailed");
        QTest::addColumn<bool>("retryable");
        QTest::newRow("200") << 200 << false << false;
        QTest::newRow("204") << 204 << false << false;
        QTest::newRow("301") << 301 << false << false;
        QTest::newRow("400 bad request") << 400 << false << false;
        QTest::newRow("401 wrong key") << 401 << false << false;
        QTest::newRow("403") << 403 << false << false;
        QTest::newRow("404") << 404 << false << false;
        QTest::newRow("408 time-out") << 408 << false << true;
        QTest::newRow("409 conflict") << 409 << false << true;
        QTest::newRow("413 too large") << 413 << false << false;
        QTest::newRow("422") << 422 << false << false;
        QTest::newRow("429 rate limit") << 429 << false << true;
        QTest::newRow("499") << 499 << false << false;
        QTest::newRow("500") << 500 << false << true;
        QTest::newRow("502") << 502 << false << true;
        QTest::newRow("503") << 503 << false << true;
        QTest::newRow("599") << 599 << false << true;
        QTest::newRow("600") << 600 << false << false;
        QTest::newRow("no answer, connection failed") << 0 << true << true;
        QTest::newRow("no answer, connection fine") << 0 << false << false;
    }

    void isRetryable() {
        QFETCH(int, status);
        QFETCH(bool, connectionFailed);
        QFETCH(bool, retryable);
        QCOMPARE(RetryPolicy::IsRetryable(status, connectionFailed), retryable);
    }

    // The engine's verdict decides, within the retry count; a stop never retries.
    void shouldRetry_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("retryable");
        QTest::addColumn<int>("attempt");
        QTest::addColumn<bool>("retry");
        using Code = SynthesisOutcome::Code;
        QTest::newRow("retryable, first retry") << int(Code::ConnectionLost) << true << 0 << true;
        QTest::newRow("retryable, last retry") << int(Code::ServiceError) << true << 1 << true;
        QTest::newRow("retries used up") << int(Code::ServiceError) << true << 2 << false;
        QTest::newRow("not retryable") << int(Code::ServiceError) << false << 0 << false;
        QTest::newRow("stopped") << int(Code::Cancelled) << true << 0 << false;
        QTest::newRow("success") << int(Code::Ok) << true << 0 << false;
    }

    void shouldRetry() {
        QFETCH(int, code);
        QFETCH(bool, retryable);
        QFETCH(int, attempt);
        QFETCH(bool, retry);
        SynthesisOutcome outcome = SynthesisOutcome::Failure(SynthesisOutcome::Code(code));
        outcome.retryable = retryable;
        QCOMPARE(RetryPolicy::ShouldRetry(outcome, attempt), retry);
    }

    void delayMs_data() {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<QByteArray>("retryAfterMs");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");

        auto row = [](const char* name, int attempt, const QByteArray& ms, const QByteArray& s,
                      int low,
                      int high) { QTest::newRow(name) << attempt << ms << s << low << high; };
        // The server's advice; a wait beyond two minutes is never sat out
        // (see longWaitFailsThePart), and never delays longer either.
        row("retry-after-ms", 0, "1500", "", 1500, 1500);
        row("retry-after-ms fraction rounds up", 0, "250.2", "", 251, 251);
        row("retry-after-ms zero", 2, "0", "", 0, 0);
        row("retry-after-ms with blanks", 0, " 700 ", "", 700, 700);
        row("retry-after-ms capped", 0, "3600000", "", 120000, 120000);
        row("retry-after-ms huge", 0, QByteArray(400, '7') + ".5", "", 120000, 120000);
        row("retry-after-ms before Retry-After", 0, "200", "30", 200, 200);
        row("Retry-After seconds", 1, "", "12", 12000, 12000);
        row("Retry-After at the limit", 0, "", "120", 120000, 120000);
        row("Retry-After capped", 0, "", "121", 120000, 120000);
        row("Retry-After huge", 0, "", "99999999999999999999", 120000, 120000);
        row("Retry-After fraction", 0, "", "1.5", 1500, 1500);
        row("Retry-After fraction rounds up", 0, "", "0.0101", 11, 11);
        row("Retry-After date", 0, "", "Wed, 01 May 2024 12:00:30 GMT", 30000, 30000);
        row("Retry-After RFC 850 date", 0, "", "Wednesday, 01-May-24 12:00:20 GMT", 20000, 20000);
        row("Retry-After asctime date", 0, "", "Wed May  1 12:00:05 2024", 5000, 5000);
        row("Retry-After date capped", 0, "", "Wed, 01 May 2024 13:00:00 GMT", 120000, 120000);
        row("garbage retry-after-ms, good Retry-After", 0, "soon", "3", 3000, 3000);

        // Advice that is no advice: the backoff of attempt 0.
        row("no headers", 0, "", "", 375, 500);
        row("retry-after-ms word", 0, "soon", "", 375, 500);
        row("retry-after-ms negative", 0, "-5", "", 375, 500);
        row("retry-after-ms exponent", 0, "1e3", "", 375, 500);
        row("retry-after-ms nan", 0, "nan", "", 375, 500);
        row("Retry-After fraction without digits", 0, "", "1.", 375, 500);
        row("Retry-After comma", 0, "", "1,5", 375, 500);
        row("Retry-After negative", 0, "", "-3", 375, 500);
        row("Retry-After date in the past", 0, "", "Wed, 01 May 2024 11:59:00 GMT", 375, 500);
        row("Retry-After date now", 0, "", "Wed, 01 May 2024 12:00:00 GMT", 375, 500);
        row("Retry-After impossible date", 0, "", "Sat, 31 Feb 2024 12:00:30 GMT", 375, 500);
        row("Retry-After German date", 0, "", "Mi, 01 Mai 2024 12:00:30 GMT", 375, 500);
        row("Retry-After local time", 0, "", "Wed, 01 May 2024 12:00:30 CET", 375, 500);
        row("Retry-After bad time", 0, "", "Wed, 01 May 2024 12:0:30 GMT", 375, 500);

        // Backoff: 0.5 s doubled per retry, less up to a quarter, at most 8 s.
        row("backoff 1", 1, "", "", 750, 1000);
        row("backoff 2", 2, "", "", 1500, 2000);
        row("backoff 3", 3, "", "", 3000, 4000);
        row("backoff 4", 4, "", "", 6000, 8000);
        row("backoff 5 capped", 5, "", "", 6000, 8000);
        row("backoff 40 capped", 40, "", "", 6000, 8000);
        row("negative attempt", -1, "", "", 375, 500);
    }

    // Every row over many random generators: always within [low, high], and
    // where that is a range, the jitter spreads over most of it.
    void delayMs() {
        QFETCH(int, attempt);
        QFETCH(QByteArray, retryAfterMs);
        QFETCH(QByteArray, retryAfter);
        QFETCH(int, low);
        QFETCH(int, high);
        int lowest = INT_MAX;
        int highest = INT_MIN;
        for (unsigned seed = 1; seed <= 300; ++seed) {
            std::mt19937 rng(seed);
            SynthesisOutcome outcome =
                SynthesisOutcome::Failure(SynthesisOutcome::Code::ServiceError);
            outcome.retryAfterMs =
                RetryPolicy::ServerDelayMs(retryAfterMs, retryAfter, kNow).value_or(-1);
            const int ms = RetryPolicy::DelayMs(attempt, outcome, rng);
            lowest = std::min(lowest, ms);
            highest = std::max(highest, ms);
        }
        QVERIFY2(lowest >= low, qPrintable(QString::number(lowest)));
        QVERIFY2(highest <= high, qPrintable(QString::number(highest)));
        const int tenth = (high - low) / 10;
        QVERIFY2(lowest <= low + tenth && highest >= high - tenth,
                 qPrintable(QStringLiteral("%1..%2").arg(lowest).arg(highest)));
    }

    // A wait the service asks for is sat out up to two minutes; a longer one
    // ends the retries, and the text for the user names it.
    void longWaitFailsThePart_data() {
        QTest::addColumn<QByteArray>("retryAfterMs");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<bool>("retry");
        QTest::addColumn<QString>("named");
        QTest::newRow("120 s") << QByteArray() << QByteArray("120") << true << QString();
        QTest::newRow("retry-after-ms 120000")
            << QByteArray("120000") << QByteArray() << true << QString();
        QTest::newRow("120.001 s")
            << QByteArray() << QByteArray("120.001") << false << QStringLiteral("121 s");
        QTest::newRow("retry-after-ms 300000")
            << QByteArray("300000") << QByteArray() << false << QStringLiteral("300 s");
        QTest::newRow("an hour in seconds")
            << QByteArray() << QByteArray("3600") << false << QStringLiteral("3600 s");
        QTest::newRow("date three minutes ahead")
            << QByteArray() << QByteArray("Wed, 01 May 2024 12:03:00 GMT") << false
            << QStringLiteral("180 s");
        QTest::newRow("more than a day") << QByteArray() << QByteArray("99999999999999999999")
                                         << false << QStringLiteral("86400 s");
    }

    void longWaitFailsThePart() {
        QFETCH(QByteArray, retryAfterMs);
        QFETCH(QByteArray, retryAfter);
        QFETCH(bool, retry);
        QFETCH(QString, named);
        SynthesisOutcome outcome = SynthesisOutcome::Failure(SynthesisOutcome::Code::ServiceError);
        outcome.retryable = true;
        outcome.retryAfterMs =
            RetryPolicy::ServerDelayMs(retryAfterMs, retryAfter, kNow).value_or(-1);
        QCOMPARE(RetryPolicy::ShouldRetry(outcome, 0), retry);
        QCOMPARE(RetryPolicy::WaitTooLong(outcome), !retry);
        if (!retry) {
            const QString text = RetryPolicy::WaitTooLongText(outcome.retryAfterMs);
            QVERIFY2(text.contains(named), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("120 s")), qPrintable(text));
        }
    }

    // "x-should-retry" decides before the status does; anything but true or
    // false leaves it to the status.
    void serverVerdict_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("retryable");
        QTest::newRow("true on a 400") << QByteArray("true") << 400 << true;
        QTest::newRow("true on a 401") << QByteArray("true") << 401 << true;
        QTest::newRow("false on a 429") << QByteArray("false") << 429 << false;
        QTest::newRow("false on a 500") << QByteArray("false") << 500 << false;
        QTest::newRow("case and blanks") << QByteArray(" TRUE ") << 400 << true;
        QTest::newRow("other word, 400") << QByteArray("yes") << 400 << false;
        QTest::newRow("other word, 503") << QByteArray("0") << 503 << true;
        QTest::newRow("missing, 503") << QByteArray() << 503 << true;
        QTest::newRow("missing, 400") << QByteArray() << 400 << false;
    }

    void serverVerdict() {
        QFETCH(QByteArray, header);
        QFETCH(int, status);
        QFETCH(bool, retryable);
        QCOMPARE(RetryPolicy::IsRetryable(status, false, RetryPolicy::ParseShouldRetry(header)),
                 retryable);
    }

    // Without a given time, a date is measured from the clock.
    void dateFromTheClock() {
        const QDateTime in10s = QDateTime::currentDateTimeUtc().addSecs(10);
        const QByteArray date =
            QLocale::c()
                .toString(in10s, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                .toLatin1();
        const int ms =
            RetryPolicy::ServerDelayMs(QByteArray(), date, QDateTime::currentDateTimeUtc())
                .value_or(-1);
        // The date has whole seconds; the test may take a moment.
        QVERIFY2(ms > 8000 && ms <= 10000, qPrintable(QString::number(ms) + u' ' + date));
    }
};

QTEST_APPLESS_MAIN(TestRetryPolicy)
#include "tst_retrypolicy.moc"
