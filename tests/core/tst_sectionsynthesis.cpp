#include "EnvGuard.h"
#include "FakeRealtimeService.h"
#include "FakeSpeechEngine.h"
#include "Mpg123Probe.h"
#include "PlannedRun.h"
#include "TestFiles.h"
#include "TtsTestServer.h"
#include "speech/AccountRefusal.h"
#include "speech/CancelToken.h"
#include "speech/ConversionRun.h"
#include "speech/OpenAiSpeechEngine.h"
#include "speech/RealtimeEngine.h"
#include "speech/SectionSynthesis.h"
#include "speech/SpeechRequest.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <thread>

namespace {

QString inputOf(const TtsTestServer::Request& r) {
    return QJsonDocument::fromJson(r.body).object()["input"].toString();
}

QString inputOf(const FakeSpeechEngine::Request& r) {
    return r.text;
}

// A German chapter of about n characters in paragraphs.
QString chapter(int n) {
    const QString sentence = QStringLiteral("Über die Brücke gingen fünf Mädchen und äußerten "
                                            "sich zur Größe des Flusses. ");
    QString text;
    while (text.size() < n) {
        text += sentence;
        if (text.size() % 700 < sentence.size())
            text += QStringLiteral("\n");
    }
    return text;
}

// An ordinary German paragraph (341 characters) and, in the order they are
// replaced, what the realtime model says for what it writes.
const QString kGermanParagraph = QStringLiteral(
    "Am 3. Oktober 1990 sprach Dr. Weber vor ca. 2.500 Gästen im Rathaus. Er nannte z. B. die "
    "Arbeitslosigkeit, die um 3,5 % gestiegen sei, d. h. stärker als erwartet. Der Weg vom "
    "Bahnhof betrug ca. 5 km, die Feier endete um 14:30 Uhr. Laut S. 12 des Berichts kostete "
    "der Umbau 1,2 Mio. €, inkl. Steuern usw. Prof. Braun folgte am 4.10. um 9 Uhr.");
const QList<QPair<QString, QString>> kModelSays = {
    {QStringLiteral("3. Oktober 1990"), QStringLiteral("dritten Oktober neunzehnhundertneunzig")},
    {QStringLiteral("Dr."), QStringLiteral("Doktor")},
    {QStringLiteral("ca."), QStringLiteral("circa")},
    {QStringLiteral("2.500"), QStringLiteral("zweitausendfünfhundert")},
    {QStringLiteral("z. B."), QStringLiteral("zum Beispiel")},
    {QStringLiteral("3,5 %"), QStringLiteral("drei Komma fünf Prozent")},
    {QStringLiteral("d. h."), QStringLiteral("das heißt")},
    {QStringLiteral("5 km"), QStringLiteral("fünf Kilometer")},
    {QStringLiteral("14:30 Uhr"), QStringLiteral("vierzehn Uhr dreißig")},
    {QStringLiteral("S. 12"), QStringLiteral("Seite zwölf")},
    {QStringLiteral("1,2 Mio. €"), QStringLiteral("eins Komma zwei Millionen Euro")},
    {QStringLiteral("inkl."), QStringLiteral("inklusive")},
    {QStringLiteral("usw."), QStringLiteral("und so weiter.")},
    {QStringLiteral("Prof."), QStringLiteral("Professor")},
    {QStringLiteral("4.10."), QStringLiteral("vierten Oktober")},
    {QStringLiteral("9 Uhr"), QStringLiteral("neun Uhr")},
};

} // namespace

class TestSectionSynthesis : public QObject {
    Q_OBJECT

    TtsTestServer server;
    QTemporaryDir dir;

    // The speech endpoint's engine, the server answering as answer says.
    std::shared_ptr<const SpeechEngine> speech(const QString& answer) const {
        return std::make_shared<OpenAiSpeechEngine>(server.engineOptions(answer));
    }

    static SynthesisSettings settings() {
        SynthesisSettings s;
        s.retryBaseDelayMs = 10;
        s.documentName = QStringLiteral("Buch");
        s.sectionCount = 12;
        return s;
    }

    ConversionJob job(const QString& text, int section, const QString& file) {
        ConversionJob j;
        j.section = section;
        j.text = text;
        j.voice = QStringLiteral("nova");
        j.speed = 1.0;
        j.title = QStringLiteral("Kapitel %1").arg(section + 1);
        j.path = dir.filePath(file);
        return j;
    }

    qsizetype requestCount() const { return server.requests().size(); }

    static SectionSynthesis::Result run(const ConversionJob& j, const SpeechEngine& engine,
                                        const SynthesisSettings& s = settings(),
                                        const SpeechEngine::Status& status = {}) {
        return PlannedRun::Section(j, engine, s, status);
    }

private slots:
    void initTestCase() { QVERIFY2(server.start(), qPrintable(server.errorString())); }

    void aLongSectionIsSplitJoinedAndTagged() {
        const Mpg123Probe one = Mpg123Probe::Run(readFile(TtsTestServer::mp3Fixture()));
        QVERIFY(one.samples > 0);
        const QString text = chapter(10000);
        const qsizetype before = requestCount();
        QStringList statuses;
        const auto result = run(job(text, 2, "lang.mp3"), *speech("mp3"), settings(),
                                [&statuses](const QString& s) { statuses << s; });
        QCOMPARE(result.outcome.code, SynthesisOutcome::Code::Ok);
        QCOMPARE(result.parts, 3);
        const auto requests = server.requests().mid(before);
        QCOMPARE(requests.size(), 3);
        QString joined;
        int copies = 0; // of the fixture in the answers, long enough for their texts
        for (const auto& r : requests) {
            QVERIFY(inputOf(r).size() <= 4096);
            joined += inputOf(r);
            copies += TtsTestServer::speechCopies(r.body);
        }
        // Nothing lost or repeated: only white space at the cuts goes.
        const auto letters = [](QString s) {
            s.remove(QRegularExpression(QStringLiteral("\\s")));
            return s;
        };
        QCOMPARE(letters(joined), letters(text));
        QVERIFY(statuses.contains(QStringLiteral("Teil 2 von 3")));

        const Mpg123Probe whole = Mpg123Probe::Run(readFile(dir.filePath("lang.mp3")));
        QVERIFY(!whole.decodeError);
        QCOMPARE(whole.samples, copies * one.samples);
        QVERIFY(whole.hasId3v2);
        QCOMPARE(whole.title, QStringLiteral("Kapitel 3"));
        QCOMPARE(whole.album, QStringLiteral("Buch"));
        QCOMPARE(whole.artist, QStringLiteral("OpenAI Sprachausgabe, nova"));
        QCOMPARE(whole.track, QStringLiteral("3/12"));
    }

    void retries_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("requests");
        QTest::newRow("429 with retry-after, then the MP3") << "seq-error429.mp3" << 0 << 2;
        QTest::newRow("500 twice, then the MP3") << "seq-error500.error500.mp3" << 0 << 3;
        QTest::newRow("500 three times fails") << "error500" << -12 << 3;
        QTest::newRow("a reset is a connection failure") << "seq-reset.mp3" << 0 << 2;
        QTest::newRow("401 is not retried") << "error401" << -12 << 1;
        QTest::newRow("an HTML 503 is retried") << "seq-html503.mp3" << 0 << 2;
    }

    void retries() {
        QFETCH(QString, answer);
        QFETCH(int, code);
        QFETCH(int, requests);
        const QString name = QStringLiteral("retry-%1.mp3").arg(QTest::currentDataTag());
        QFile old(dir.filePath(name));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("alt");
        old.close();
        const qsizetype before = requestCount();
        // Each data row has its own sequence on the server.
        const auto result =
            run(job(QStringLiteral("Kurz."), 0, name),
                *speech(answer.startsWith("seq-") ? answer + QStringLiteral(".mp3") : answer));
        QCOMPARE(SynthesisOutcome::ResultCode(result.outcome.code), code);
        QCOMPARE(requestCount() - before, requests);
        if (code == 0)
            QVERIFY(readFile(dir.filePath(name)).endsWith(readFile(TtsTestServer::mp3Fixture())));
        else
            QCOMPARE(readFile(dir.filePath(name)), QByteArray("alt"));
        if (answer.contains("429"))
            QVERIFY(result.rateLimited);
    }

    // What the service's headers say about retrying wins: its wait when
    // short enough (the status names the wait used, not the backoff), a
    // failure naming a wait that is too long, its verdict over the status.
    void followsServerRetryAdvice_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("said"); // in a status text, or in the message on failure
        QTest::newRow("Retry-After 0.2 s is sat out")
            << "seq-wait429frac.mp3" << 0 << 2 << QStringLiteral("Neuer Versuch in 0,2 s");
        QTest::newRow("Retry-After 300 s fails at once")
            << "wait429long" << -12 << 1 << QStringLiteral("300 s zu warten");
        QTest::newRow("x-should-retry true retries a 400")
            << "seq-retry400.mp3" << 0 << 2 << QStringLiteral("Neuer Versuch");
        QTest::newRow("x-should-retry false stops a 500")
            << "noretry500" << -12 << 1 << QStringLiteral("The request cannot succeed.");
    }

    void followsServerRetryAdvice() {
        QFETCH(QString, answer);
        QFETCH(int, code);
        QFETCH(int, requests);
        QFETCH(QString, said);
        const qsizetype before = requestCount();
        QStringList statuses;
        const auto result =
            run(job(QStringLiteral("Kurz."), 0,
                    QStringLiteral("advice-%1.mp3").arg(QTest::currentDataTag())),
                *speech(answer), settings(), [&statuses](const QString& s) { statuses << s; });
        QCOMPARE(SynthesisOutcome::ResultCode(result.outcome.code), code);
        QCOMPARE(requestCount() - before, requests);
        if (code == 0) {
            QVERIFY2(statuses.contains(said) ||
                         std::any_of(statuses.cbegin(), statuses.cend(),
                                     [&](const QString& s) { return s.startsWith(said); }),
                     qPrintable(statuses.join(u'|')));
        } else {
            QVERIFY2(result.outcome.message.contains(said), qPrintable(result.outcome.message));
            QVERIFY(!result.outcome.message.contains(QStringLiteral("Neuer Versuch")));
        }
    }

    // Speeds from loaded speed groups may lie outside what the endpoint
    // takes: the nearest one it takes is sent, and the note says so.
    void clampsSpeedForTheEndpoint_data() {
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("sent");
        QTest::addColumn<QString>("note");
        QTest::newRow("above") << 6.0 << 4.0
                               << QStringLiteral("Tempo 4.00 statt 6.00 (Grenze des Dienstes)");
        QTest::newRow("below") << 0.1 << 0.25
                               << QStringLiteral("Tempo 0.25 statt 0.10 (Grenze des Dienstes)");
        QTest::newRow("highest taken") << 4.0 << 4.0 << QString();
        QTest::newRow("lowest taken") << 0.25 << 0.25 << QString();
    }

    void clampsSpeedForTheEndpoint() {
        QFETCH(double, speed);
        QFETCH(double, sent);
        QFETCH(QString, note);
        ConversionJob j = job(QStringLiteral("Schnell."), 0,
                              QStringLiteral("speed-%1.mp3").arg(QTest::currentDataTag()));
        j.speed = speed;
        const qsizetype before = requestCount();
        const auto result = run(j, *speech("mp3"));
        QCOMPARE(result.outcome.code, SynthesisOutcome::Code::Ok);
        QCOMPARE(result.note, note);
        const auto requests = server.requests().mid(before);
        QCOMPARE(requests.size(), 1);
        const QJsonValue speedSent =
            QJsonDocument::fromJson(requests.first().body).object().value(QLatin1String("speed"));
        QVERIFY2(speedSent.isDouble(), requests.first().body.constData());
        QCOMPARE(speedSent.toDouble(), sent);
    }

    // OpenAI's own endpoint takes at most 4096 characters a request; a
    // larger "PART-LIMIT" would only buy failed requests, so nothing is sent
    // and the one message says why. Other compatible servers set their own.
    void partLimitAboveTheServiceIsRefused_data() {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("refused");
        QTest::newRow("4097 at api.openai.com")
            << QStringLiteral("https://api.openai.com/v1") << 4097 << true;
        QTest::newRow("name in capitals, absolute form")
            << QStringLiteral("https://API.OpenAI.com./v1") << 8000 << true;
        QTest::newRow("4096 at api.openai.com")
            << QStringLiteral("https://api.openai.com/v1") << 4096 << false;
        QTest::newRow("another host whose name begins alike")
            << QStringLiteral("https://api.openai.com.example.net/v1") << 8000 << false;
        QTest::newRow("a local server") << QString() << 8000 << false;
    }

    void partLimitAboveTheServiceIsRefused() {
        QFETCH(QString, baseUrl);
        QFETCH(int, limit);
        QFETCH(bool, refused);
        OpenAiSpeechEngine::Options o = server.engineOptions("mp3");
        if (!baseUrl.isEmpty())
            o.http.baseUrl = baseUrl;
        o.partLimit = limit;
        const OpenAiSpeechEngine engine(o);
        SynthesisSettings s = settings();
        s.parallel = 1;
        QCOMPARE(engine.Refusal().isEmpty(), !refused);
        if (!refused && !baseUrl.isEmpty())
            return; // no network beyond this machine
        std::vector<ConversionJob> jobs;
        for (int i = 0; i < 3; ++i)
            jobs.push_back(
                job(chapter(limit - 200), i, QStringLiteral("limit-%1-%2.mp3").arg(limit).arg(i)));
        QStringList boxes;
        ConversionRun::Callbacks callbacks;
        callbacks.errorBox = [&boxes](const QString& m) { boxes << m; };
        const qsizetype before = requestCount();
        const CancelToken cancel;
        const auto summary = PlannedRun::Execute(jobs, engine, s, callbacks, cancel);
        if (refused) {
            QCOMPARE(summary.failed, QList<int>{1});
            QCOMPARE(summary.skipped, 2);
            QCOMPARE(summary.requests, 0);
            QCOMPARE(boxes.size(), 1);
            QVERIFY2(boxes.first().contains(QStringLiteral("\"PART-LIMIT\"")) &&
                         boxes.first().contains(QString::number(limit)) &&
                         boxes.first().contains(QStringLiteral("4096")),
                     qPrintable(boxes.first()));
            QVERIFY(!QFile::exists(jobs.front().path));
        } else {
            // The limit is used as it stands: one request per section.
            QCOMPARE(summary.converted, 3);
            QCOMPARE(requestCount() - before, 3);
        }
    }

    // The engine answers in-process: what puts the reports in order is the
    // run alone.
    void parallelRunReportsLikeASequentialOne() {
        FakeSpeechEngine engine;
        // Every reading of it fails as a 500 would, and is tried again.
        engine.Fail(QStringLiteral("scheitern"), FakeSpeechEngine::Busy());
        // Long enough that readings overlap.
        engine.Delay(QString(), 50);
        // The most requests the engine answered at once during a run.
        auto peakOfRun = [&engine](qsizetype before) {
            int peak = 0;
            for (const auto& r : engine.Requests().mid(before))
                peak = std::max(peak, r.active);
            return peak;
        };
        qsizetype before = engine.Requests().size();
        auto runWith = [this, &engine](int parallel, const QString& prefix) {
            SynthesisSettings s = settings();
            s.parallel = parallel;
            std::vector<ConversionJob> jobs;
            for (int i = 0; i < 6; ++i)
                jobs.push_back(job(i == 2 ? QStringLiteral("Hier soll es scheitern.")
                                          : QStringLiteral("Abschnitt %1.").arg(i + 1),
                                   i, QStringLiteral("%1-%2.mp3").arg(prefix).arg(i + 1)));
            QStringList events;
            ConversionRun::Callbacks callbacks;
            callbacks.starting = [&events](int i, const ConversionJob&) {
                events << QStringLiteral("start %1").arg(i);
            };
            callbacks.errorBox = [&events](const QString&) { events << QStringLiteral("box"); };
            callbacks.finished = [&events](int i, const ConversionJob&,
                                           const SectionSynthesis::Result& r) {
                events << QStringLiteral("done %1 %2")
                              .arg(i)
                              .arg(SynthesisOutcome::ResultCode(r.outcome.code));
            };
            const CancelToken cancel;
            const auto summary = PlannedRun::Execute(jobs, engine, s, callbacks, cancel);
            QStringList files;
            for (int i = 0; i < 6; ++i)
                files << QString::number(QFile::exists(
                    dir.filePath(QStringLiteral("%1-%2.mp3").arg(prefix).arg(i + 1))));
            return std::tuple{events, files, summary.converted, summary.failed};
        };
        const auto sequential = runWith(1, "seq");
        QCOMPARE(peakOfRun(before), 1);
        before = engine.Requests().size();
        const auto parallel = runWith(4, "par");
        // The requests did overlap, so the order of the reports was the run's doing.
        QVERIFY(peakOfRun(before) > 1);
        QCOMPARE(std::get<0>(parallel), std::get<0>(sequential));
        QCOMPARE(std::get<1>(parallel), std::get<1>(sequential));
        QCOMPARE(std::get<1>(parallel), (QStringList{"1", "1", "0", "1", "1", "1"}));
        QCOMPARE(std::get<2>(parallel), 5);
        QCOMPARE(std::get<3>(parallel), (QList<int>{3}));
        QCOMPARE(std::get<0>(sequential).mid(4, 4),
                 (QStringList{"start 2", "box", "done 2 -12", "start 3"}));
    }

    // A rate-limited section is read again after the service's wait and
    // converts, and the run goes on: one after another at PARALLEL=1; at
    // PARALLEL=4 with one request fewer at once from then on. The first
    // section is limited while three slow ones are under way, so a run that
    // did not lower its number would start the next section beside them.
    void aRateLimitedRunGoesOn_data() {
        QTest::addColumn<int>("parallel");
        QTest::addColumn<int>("slow"); // sections after the first that take 2 s
        QTest::addColumn<int>("atOnceAfter");
        QTest::newRow("PARALLEL=1") << 1 << 0 << 1;
        QTest::newRow("PARALLEL=4") << 4 << 3 << 3;
    }

    void aRateLimitedRunGoesOn() {
        QFETCH(int, parallel);
        QFETCH(int, slow);
        QFETCH(int, atOnceAfter);
        FakeSpeechEngine engine;
        // The first reading of the limited section gets a 429 with a wait of
        // 150 ms; the slow ones answer after 2 s.
        SynthesisOutcome limit = SynthesisOutcome::Failure(SynthesisOutcome::Code::ServiceError,
                                                           QStringLiteral("Rate limit reached."));
        limit.status = 429;
        limit.retryable = true;
        limit.rateLimited = true;
        limit.retryAfterMs = 150;
        engine.Fail(QStringLiteral("begrenzt"), limit, 1);
        engine.Delay(QStringLiteral("langsam"), 2000);
        SynthesisSettings s = settings();
        s.parallel = parallel;
        const QString run = QString::fromLatin1(QTest::currentDataTag());
        std::vector<ConversionJob> jobs;
        QStringList texts;
        for (int i = 0; i < 8; ++i) {
            texts << (i == 0      ? QStringLiteral("Abschnitt 1 begrenzt, %1.").arg(run)
                      : i <= slow ? QStringLiteral("Abschnitt %1 langsam, %2.").arg(i + 1).arg(run)
                                  : QStringLiteral("Abschnitt %1, %2.").arg(i + 1).arg(run));
            jobs.push_back(
                job(texts.last(), i, QStringLiteral("limit-%1-%2.mp3").arg(parallel).arg(i)));
        }
        QList<bool> limited;
        ConversionRun::Callbacks callbacks;
        callbacks.finished = [&limited](int, const ConversionJob&,
                                        const SectionSynthesis::Result& r) {
            limited << r.rateLimited;
        };
        // A run that stalls is stopped after a while, so that it fails
        // instead of hanging.
        CancelToken cancel;
        CancelToken ended;
        std::thread watchdog([&] {
            if (ended.WaitFor(60000))
                cancel.Cancel();
        });
        const auto summary = PlannedRun::Execute(jobs, engine, s, callbacks, cancel);
        ended.Cancel();
        watchdog.join();
        QVERIFY2(!cancel.IsCancelled(), "the run stalled");
        QCOMPARE(summary.converted, 8);
        QCOMPARE(summary.failed, QList<int>());
        QCOMPARE(limited.size(), 8);
        QVERIFY(limited[0]);
        QCOMPARE(limited.count(true), 1);
        QCOMPARE(summary.requests, 9);

        const auto requests = engine.Requests();
        QCOMPARE(requests.size(), 9);
        int peak = 0;
        for (const auto& r : requests) {
            const int section = texts.indexOf(inputOf(r));
            QVERIFY(section >= 0);
            if (section > slow)
                peak = std::max(peak, r.active);
        }
        QVERIFY2(peak <= atOnceAfter, qPrintable(QString::number(peak)));
        if (parallel == 1) {
            QStringList order;
            for (const auto& r : requests)
                order << inputOf(r);
            QCOMPARE(order, QStringList{texts[0]} + texts);
        }
        for (const ConversionJob& j : jobs)
            QVERIFY(Mpg123Probe::Run(readFile(j.path)).ok());
    }

    // The realtime model's transcript spells out what the text abbreviates
    // or writes in digits; a faithful reading of a German paragraph is paid
    // once and not marked, a reading that leaves words out is read again.
    void aFaithfulReadingIsReadOnce_data() {
        QTest::addColumn<int>("paraphrased"); // first readings that leave words out
        QTest::addColumn<int>("responses");
        QTest::addColumn<bool>("marked");
        QTest::newRow("faithful") << 0 << 1 << false;
        QTest::newRow("a paraphrase, then faithful") << 1 << 2 << false;
        QTest::newRow("paraphrased every time") << 3 << 3 << true;
    }

    void aFaithfulReadingIsReadOnce() {
        QFETCH(int, paraphrased);
        QFETCH(int, responses);
        QFETCH(bool, marked);
        QString said = kGermanParagraph;
        for (const auto& [written, spoken] : kModelSays)
            said.replace(written, spoken);
        QVERIFY2(!said.contains(QRegularExpression(QStringLiteral("[0-9%€]|Dr\\.|\\bca\\."))),
                 qPrintable(said));

        FakeRealtimeService service;
        QVERIFY(service.listen());
        service.spokenForms = kModelSays;
        service.paraphrasedReadings = paraphrased;
        RealtimeEngine::Options o;
        o.apiKey = kFakeRealtimeKey;
        o.baseUrl = service.url();
        o.timeoutMs = 10000;
        const auto result =
            run(job(kGermanParagraph, 0, QStringLiteral("wortgetreu-%1.mp3").arg(paraphrased)),
                RealtimeEngine(o));
        QVERIFY2(result.outcome.ok(), qPrintable(result.outcome.message));
        QCOMPARE(result.parts, 1);
        QCOMPARE(service.responses, responses);
        QCOMPARE(result.rereadings, responses - 1);
        QCOMPARE(result.readDifferently, marked);
        // Read as written: the spelling out is the model's.
        QCOMPARE(service.texts, QStringList(responses, kGermanParagraph));
        QVERIFY(service.rejected.isEmpty());
    }

    // The service says the model is gone (model_not_found), or, once the
    // models are shut down, that the endpoint is: no retry, nothing more
    // goes out, and the caller offers the successor. Before that day a
    // missing endpoint is a wrong address like any other.
    void aRetiredModelStopsTheRun_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QByteArray>("today");
        QTest::addColumn<bool>("retired");
        QTest::newRow("model_not_found") << "retired" << QByteArray("2026-12-16") << true;
        QTest::newRow("endpoint gone after the day") << "gone" << QByteArray("2027-01-06") << true;
        QTest::newRow("endpoint gone before the day")
            << "gone" << QByteArray("2027-01-05") << false;
    }

    void aRetiredModelStopsTheRun() {
        QFETCH(QString, answer);
        QFETCH(QByteArray, today);
        QFETCH(bool, retired);
        const EnvGuard day("SPRECHWERK_TODAY", today);
        SynthesisSettings s = settings();
        s.parallel = 1;
        std::vector<ConversionJob> jobs;
        for (int i = 0; i < 3; ++i)
            jobs.push_back(job(QStringLiteral("Text."), i, QStringLiteral("alt-%1.mp3").arg(i)));
        const qsizetype before = requestCount();
        int boxes = 0;
        ConversionRun::Callbacks callbacks;
        callbacks.errorBox = [&boxes](const QString&) { ++boxes; };
        const CancelToken cancel;
        const auto summary = PlannedRun::Execute(jobs, *speech(answer), s, callbacks, cancel);
        QCOMPARE(summary.modelRetired, retired);
        if (retired) {
            QCOMPARE(requestCount() - before, 1);
            QCOMPARE(summary.skipped, 2);
            QCOMPARE(boxes, 0); // the one message about it comes from the caller
        } else {
            QCOMPARE(requestCount() - before, 3);
            QCOMPARE(summary.failed.size(), 3);
        }
    }

    // A refused key or an empty account fails every request alike: the run
    // sends no more than were under way, shows the service's words once
    // and says why it stopped.
    void anAccountRefusalStopsTheRun_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QString>("words");
        QTest::newRow("401") << "error401" << int(SynthesisOutcome::Refusal::KeyRefused)
                             << "Incorrect API key provided.";
        QTest::newRow("403") << "error403" << int(SynthesisOutcome::Refusal::AccessDenied)
                             << "You are not allowed to sample from this model.";
        QTest::newRow("429 insufficient_quota")
            << "quota429" << int(SynthesisOutcome::Refusal::QuotaExhausted)
            << "You exceeded your current quota";
        // A 401 whose error names an empty account is one.
        QTest::newRow("401 insufficient_quota")
            << "quota401" << int(SynthesisOutcome::Refusal::QuotaExhausted)
            << "You exceeded your current quota";
    }

    void anAccountRefusalStopsTheRun() {
        QFETCH(QString, answer);
        QFETCH(int, refusal);
        QFETCH(QString, words);
        SynthesisSettings s = settings();
        s.parallel = 4;
        std::vector<ConversionJob> jobs;
        for (int i = 0; i < 50; ++i)
            jobs.push_back(job(QStringLiteral("Abschnitt %1.").arg(i + 1), i,
                               QStringLiteral("konto-%1.mp3").arg(i + 1)));
        const qsizetype before = requestCount();
        QStringList boxes;
        ConversionRun::Callbacks callbacks;
        callbacks.errorBox = [&boxes](const QString& m) { boxes << m; };
        const CancelToken cancel;
        const auto summary = PlannedRun::Execute(jobs, *speech(answer), s, callbacks, cancel);
        QVERIFY2(requestCount() - before <= 4,
                 qPrintable(QString::number(requestCount() - before)));
        QCOMPARE(int(summary.refusal), refusal);
        QCOMPARE(summary.converted, 0);
        QCOMPARE(int(summary.failed.size()) + summary.skipped, 50);
        QVERIFY(summary.skipped >= 46);
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].contains(words), qPrintable(boxes[0]));
        const QString text = ConversionRun::SummaryText(summary);
        QVERIFY2(text.startsWith(QStringLiteral("Angehalten, weil ") +
                                 AccountRefusal::Why(SynthesisOutcome::Refusal(refusal))),
                 qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("nicht begonnen")));
    }

    // Sections under way when the account is refused report after it, in
    // their order, and may end well: the run still says why it stopped.
    void theRefusalOutlastsTheSectionsAfterIt() {
        SynthesisSettings s = settings();
        s.parallel = 2;
        const std::vector<ConversionJob> jobs{
            job(QStringLiteral("Das Konto ist leer."), 0, QStringLiteral("leer-1.mp3")),
            job(QStringLiteral("Der zweite Abschnitt."), 1, QStringLiteral("leer-2.mp3"))};
        const CancelToken cancel;
        const auto summary =
            PlannedRun::Execute(jobs, *speech(QStringLiteral("textquota")), s, {}, cancel);
        QCOMPARE(int(summary.refusal), int(SynthesisOutcome::Refusal::QuotaExhausted));
        QCOMPARE(summary.failed, QList<int>{1});
        const QString text = ConversionRun::SummaryText(summary);
        QVERIFY2(text.startsWith(QStringLiteral("Angehalten, weil ")), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestSectionSynthesis)
#include "tst_sectionsynthesis.moc"
