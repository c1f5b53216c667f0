#include "speech/AccountRefusal.h"

#include <QJsonObject>
#include <QTest>

using Refusal = SynthesisOutcome::Refusal;

// What makes an answer a refusal of the account: the error's code, or its
// type where the code names nothing, or the HTTP status alone.
class TestAccountRefusal : public QObject {
    Q_OBJECT

private slots:
    void answersThatRefuseTheAccount_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("refusal");
        QTest::newRow("code") << 429 << QByteArray(R"({"error":{"code":"insufficient_quota"}})")
                              << int(Refusal::QuotaExhausted);
        QTest::newRow("type only")
            << 429 << QByteArray(R"({"error":{"type":"insufficient_quota","code":null}})")
            << int(Refusal::QuotaExhausted);
        QTest::newRow("type, code of no refusal")
            << 400 << QByteArray(R"({"error":{"type":"invalid_api_key","code":"whatever"}})")
            << int(Refusal::KeyRefused);
        QTest::newRow("model") << 404 << QByteArray(R"({"error":{"code":"model_not_found"}})")
                               << int(Refusal::ModelUnavailable);
        QTest::newRow("401 without words") << 401 << QByteArray() << int(Refusal::KeyRefused);
        QTest::newRow("403 without words")
            << 403 << QByteArray("<html></html>") << int(Refusal::AccessDenied);
        // A 401 or 403 that names its refusal is that refusal; one that names
        // none is still a refused key or access.
        QTest::newRow("401, empty account")
            << 401 << QByteArray(R"({"error":{"code":"insufficient_quota"}})")
            << int(Refusal::QuotaExhausted);
        QTest::newRow("403, unknown model")
            << 403 << QByteArray(R"({"error":{"code":"model_not_found"}})")
            << int(Refusal::ModelUnavailable);
        QTest::newRow("403, refused key")
            << 403 << QByteArray(R"({"error":{"code":"invalid_api_key"}})")
            << int(Refusal::KeyRefused);
        QTest::newRow("401, empty account by type")
            << 401 << QByteArray(R"({"error":{"type":"insufficient_quota","code":null}})")
            << int(Refusal::QuotaExhausted);
        QTest::newRow("403, code of no refusal")
            << 403
            << QByteArray(R"({"error":{"type":"invalid_request_error",)"
                          R"("code":"unsupported_country_region_territory"}})")
            << int(Refusal::AccessDenied);
        QTest::newRow("429 rate limit")
            << 429 << QByteArray(R"({"error":{"type":"requests","code":"rate_limit_exceeded"}})")
            << int(Refusal::None);
        QTest::newRow("500") << 500 << QByteArray(R"({"error":{"code":"server_error"}})")
                             << int(Refusal::None);
    }

    void answersThatRefuseTheAccount() {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(int, refusal);
        QCOMPARE(int(AccountRefusal::FromHttp(status, AccountRefusal::ErrorOf(answer))), refusal);
    }
};

QTEST_GUILESS_MAIN(TestAccountRefusal)
#include "tst_accountrefusal.moc"
