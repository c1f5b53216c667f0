#include "files/ReplacingFile.h"
#include "speech/CancelToken.h"
#include "speech/OpenAiSpeechEngine.h"
#include "speech/SpeechRequest.h"

#include "TestFiles.h"
#include "TtsTestServer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <cmath>
#include <limits>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

namespace {

const QString kKey = QStringLiteral("sk-test-0123456789");
const QString kBoxIntro = QStringLiteral("Es gab einen Fehler bei der KI-Verarbeitung.\n");
const QByteArray kOldMp3 = QByteArrayLiteral("the previous MP3");

// A German text of about n characters.
QString longText(int n) {
    QString t;
    while (t.size() < n)
        t += QStringLiteral("Über die Brücke gingen fünf Mädchen. ");
    return t.left(n);
}

// Whether a box shows bytes of an answer rather than words.
bool showsAnswerBytes(const QString& box) {
    for (const QChar c : box) {
        if ((c.unicode() < 0x20 && c != u'\n' && c != u'\r') || c == QChar::ReplacementCharacter ||
            c.unicode() == 0xFF)
            return true;
    }
    return false;
}

// The body as the service gets it, written out independently of the code
// under test: one JSON object, its members in the JSON writer's order.
QByteArray expectedBody(const QByteArray& model, const QByteArray& input, const QByteArray& voice,
                        const QByteArray& speed) {
    return "{\"input\":\"" + input + "\",\"model\":\"" + model +
           "\",\"response_format\":\"mp3\",\"speed\":" + speed + ",\"voice\":\"" + voice + "\"}";
}

struct Outcome {
    int result = 0;
    QStringList statuses;
    QStringList boxes;
};

} // namespace

class TestSpeechRequest : public QObject {
    Q_OBJECT

    TtsTestServer m_server;
    QByteArray m_mp3;

    SpeechRequest::Options options(const QString& answer) const {
        SpeechRequest::Options o;
        o.baseUrl = m_server.baseUrl(answer);
        o.caBundle = TtsTestServer::caFile();
        o.timeoutMs = 10000;
        return o;
    }

    static Outcome speak(const QString& outputPath, SpeechRequest::Options o,
                         const QString& text = QStringLiteral("Hallo"),
                         const QString& voice = QStringLiteral("onyx"), double speed = 1.0,
                         const QString& key = kKey) {
        Outcome out;
        o.status = [&](const QString& s) { out.statuses << s; };
        o.errorBox = [&](const QString& s) { out.boxes << s; };
        out.result = SpeechRequest::TextToSpeech(text, voice, speed, key, outputPath, o);
        return out;
    }

    // The request alone, without a file: what the body tests look at.
    static SynthesisOutcome fetch(SpeechRequest::Options o,
                                  const QString& text = QStringLiteral("Hallo"),
                                  const QString& voice = QStringLiteral("onyx"), double speed = 1.0,
                                  const QString& key = kKey) {
        QByteArray mp3;
        return SpeechRequest::Fetch(text, voice, speed, key, mp3, o);
    }

    // A folder holding an earlier MP3 at out.mp3.
    static QString prepareTarget(const QTemporaryDir& dir) {
        const QString path = dir.filePath(QStringLiteral("out.mp3"));
        if (!writeFile(path, kOldMp3))
            return {};
        return path;
    }

    static QStringList filesIn(const QTemporaryDir& dir) {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Every file and folder under dir, with the files' contents.
    static QMap<QString, QByteArray> snapshot(const QTemporaryDir& dir) {
        QMap<QString, QByteArray> entries;
        QDirIterator it(dir.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            entries.insert(QDir(dir.path()).relativeFilePath(path),
                           it.fileInfo().isDir() ? QByteArray("/") : readFile(path));
        }
        return entries;
    }

    // The one request the last call sent.
    TtsTestServer::Request lastRequest(qsizetype before) const {
        const auto requests = m_server.requests();
        return requests.size() == before + 1 ? requests.last() : TtsTestServer::Request{};
    }

private slots:
    void initTestCase() {
        // The server is local whatever proxy the machine uses.
        qputenv("no_proxy", "127.0.0.1,localhost");
        qputenv("NO_PROXY", "127.0.0.1,localhost");
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        m_mp3 = readFile(TtsTestServer::mp3Fixture());
        QVERIFY(m_mp3.contains('\0')); // every byte must reach the file, zeros too
    }

    void sendsExactRequestHead_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("key") << kKey;
        QTest::newRow("empty key") << QString();
    }

    void sendsExactRequestHead() {
        QFETCH(QString, key);
        const qsizetype before = m_server.requests().size();
        QVERIFY(fetch(options(QStringLiteral("mp3")), QStringLiteral("Hallo"),
                      QStringLiteral("onyx"), 1.0, key)
                    .ok());
        const TtsTestServer::Request r = lastRequest(before);
        QCOMPARE(r.head.count("\r\n"), r.head.count('\n')); // CR LF line ends only
        QList<QByteArray> lines = r.headLines();
        std::sort(lines.begin() + 1, lines.end());
        const QList<QByteArray> expected = {
            "POST /mp3/v1/audio/speech HTTP/1.1",
            "Authorization: Bearer " + key.toUtf8(),
            "Content-Length: " + QByteArray::number(r.body.size()),
            "Content-Type: application/json",
            "Host: 127.0.0.1:" + QByteArray::number(m_server.port()),
            "User-Agent: Quorvak/1.0",
        };
        QCOMPARE(lines, expected);
    }

    void sendsPreparedText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("plain") << QStringLiteral("Hallo Welt") << QByteArray("Hallo Welt");
        QTest::newRow("JSON in the text stays text")
            << QStringLiteral("a\", \"voice\": \"x") << QByteArray("a', 'voice': 'x");
        QTest::newRow("double quotes become apostrophes")
            << QStringLiteral("Er sagte \"Hallo\".") << QByteArray("Er sagte 'Hallo'.");
        QTest::newRow("CR LF gives two escapes")
            << QStringLiteral("Eins\r\nZwei") << QByteArray("Eins\\n\\nZwei");
        QTest::newRow("lone CR and lone LF give one each")
            << QStringLiteral("a\rb\nc") << QByteArray("a\\nb\\nc");
        QTest::newRow("umlauts as UTF-8") << QStringLiteral("Grüße")
                                          << QByteArray("Gr\xC3\xBC\xC3\x9F"
                                                        "e");
        QTest::newRow("character outside the BMP")
            << QString::fromUtf8("a\xF0\x9F\x98\x80") << QByteArray("a\xF0\x9F\x98\x80");
        QTest::newRow("TAB inside becomes a space, at the ends it is trimmed")
            << QStringLiteral("\tA\tB\t") << QByteArray("A B");
        QTest::newRow("white space around is trimmed")
            << QStringLiteral("  \r\n Text \n\t ") << QByteArray("Text");
        QTest::newRow("backslash is escaped")
            << QStringLiteral("C:\\Texte") << QByteArray("C:\\\\Texte");
        QTest::newRow("backslash n typed in the text is no line break")
            << QStringLiteral("a\\nb") << QByteArray("a\\\\nb");
        QTest::newRow("other control characters") << QStringLiteral("a\x01"
                                                                    "b\x0b"
                                                                    "c\x1f"
                                                                    "d")
                                                  << QByteArray("a\\u0001b\\u000bc\\u001fd");
        QTest::newRow("empty text") << QString() << QByteArray();
        QTest::newRow("only white space") << QStringLiteral(" \r\n\t ") << QByteArray();
    }

    void sendsPreparedText() {
        QFETCH(QString, text);
        QFETCH(QByteArray, input);
        const qsizetype before = m_server.requests().size();
        QVERIFY(fetch(options(QStringLiteral("mp3")), text).ok());
        const QByteArray body = lastRequest(before).body;
        QCOMPARE(body, expectedBody("tts-1", input, "onyx", "1"));
        QJsonParseError error;
        QJsonDocument::fromJson(body, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
    }

    void sendsModelVoiceAndSpeed_data() {
        QTest::addColumn<bool>("hd");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("voice");
        QTest::addColumn<double>("speed");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("standard model") << false << QString() << QStringLiteral("nova") << 1.0
                                        << expectedBody("tts-1", "x", "nova", "1");
        QTest::newRow("HD model") << true << QString() << QStringLiteral("onyx") << 1.5
                                  << expectedBody("tts-1-hd", "x", "onyx", "1.5");
        QTest::newRow("model set by the caller wins")
            << true << QStringLiteral("gpt-4o-mini-tts") << QStringLiteral("alloy") << 0.25
            << expectedBody("gpt-4o-mini-tts", "x", "alloy", "0.25");
        QTest::newRow("voice is escaped")
            << false << QString() << QStringLiteral("a\"b\\c\nd") << 4.0
            << expectedBody("tts-1", "x", "a\\\"b\\\\c\\nd", "4");
        QTest::newRow("speed with two decimals at most")
            << false << QString() << QStringLiteral("nova") << 0.123456
            << expectedBody("tts-1", "x", "nova", "0.12");
    }

    void sendsModelVoiceAndSpeed() {
        QFETCH(bool, hd);
        QFETCH(QString, model);
        QFETCH(QString, voice);
        QFETCH(double, speed);
        QFETCH(QByteArray, expected);
        SpeechRequest::Options o = options(QStringLiteral("mp3"));
        o.hd = hd;
        o.model = model;
        const qsizetype before = m_server.requests().size();
        QVERIFY(fetch(o, QStringLiteral("x"), voice, speed).ok());
        const QByteArray body = lastRequest(before).body;
        QCOMPARE(body, expected);
        QJsonParseError error;
        const QJsonObject json = QJsonDocument::fromJson(body, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(json.value(QStringLiteral("voice")).toString(), voice);
        QCOMPARE(json.value(QStringLiteral("speed")).toDouble(), std::round(speed * 100) / 100);
    }

    void replacesFileAndReportsProgress() {
        QTemporaryDir dir;
        const QString target = prepareTarget(dir);
        const Outcome out = speak(target, options(QStringLiteral("mp3")));
        QCOMPARE(out.result, SpeechRequest::kOk);
        QCOMPARE(readFile(target), m_mp3);
        QCOMPARE(filesIn(dir), QStringList{QStringLiteral("out.mp3")});
        QVERIFY(out.boxes.isEmpty());

        // "warte" first, then one text per chunk received with that chunk's size.
        QVERIFY(out.statuses.size() >= 2);
        QCOMPARE(out.statuses.first(), QStringLiteral("warte"));
        static const QRegularExpression chunk(QStringLiteral("^Verfügbare Daten: (\\d+) Bytes$"));
        qint64 total = 0;
        for (const QString& s : out.statuses.mid(1)) {
            const QRegularExpressionMatch m = chunk.match(s);
            QVERIFY2(m.hasMatch(), qPrintable(s));
            total += m.captured(1).toLongLong();
        }
        QCOMPARE(total, m_mp3.size());
    }

    void replacesALinkAtTheOutputNameInsteadOfWritingThroughIt() {
        QTemporaryDir dir;
        const QString elsewhere = dir.filePath(QStringLiteral("wichtig.txt"));
        QVERIFY(writeFile(elsewhere, "bleibt"));
        const QString target = dir.filePath(QStringLiteral("out.mp3"));
        QVERIFY(QFile::link(elsewhere, target));
        const Outcome out = speak(target, options(QStringLiteral("mp3")));
        QCOMPARE(out.result, SpeechRequest::kOk);
        QVERIFY(!QFileInfo(target).isSymLink());
        QCOMPARE(readFile(target), m_mp3);
        QCOMPARE(readFile(elsewhere), QByteArray("bleibt"));
        QCOMPARE(filesIn(dir), (QStringList{"out.mp3", "wichtig.txt"}));
    }

    void failsOnErrorAnswer_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>(
            "shown"); // part of the service's answer in the box; empty: no box
        QTest::newRow("401 with JSON error")
            << QStringLiteral("error401") << QStringLiteral("Incorrect API key provided.");
        QTest::newRow("429 with JSON error")
            << QStringLiteral("error429") << QStringLiteral("Rate limit reached");
        QTest::newRow("500 with JSON error")
            << QStringLiteral("error500") << QStringLiteral("server_error");
        QTest::newRow("503 with HTML page")
            << QStringLiteral("html503") << QStringLiteral("<h1>Service Unavailable</h1>");
        QTest::newRow("200 with JSON error")
            << QStringLiteral("json200error") << QStringLiteral("Invalid value for 'voice'.");
        QTest::newRow("200 with nothing") << QStringLiteral("empty") << QString();
        QTest::newRow("404 from a wrong base URL")
            << QStringLiteral("nothing-here") << QStringLiteral("not found");
    }

    void failsOnErrorAnswer() {
        QFETCH(QString, answer);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        const QString target = prepareTarget(dir);
        const qsizetype before = m_server.requests().size();
        const Outcome out = speak(target, options(answer));
        QCOMPARE(out.result, SpeechRequest::kErrorAnswer);
        QCOMPARE(readFile(target), kOldMp3);
        QCOMPARE(filesIn(dir), QStringList{QStringLiteral("out.mp3")});
        if (shown.isEmpty()) {
            QVERIFY(out.boxes.isEmpty());
            return;
        }
        QCOMPARE(out.boxes.size(), 1);
        const QString box = out.boxes.first();
        const QString tail = QLatin1Char('\r') + QString::fromUtf8(lastRequest(before).body);
        QVERIFY(box.startsWith(kBoxIntro));
        QVERIFY(box.endsWith(tail));
        QVERIFY(
            box.mid(kBoxIntro.size(), box.size() - kBoxIntro.size() - tail.size()).contains(shown));
        QVERIFY(!box.contains(kKey));
    }

    // A 429 for an account without credit is no rate limit: waiting does
    // not help, and the run must not slow down and retry, but stop.
    void anEmptyAccountIsNoRateLimit_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("rateLimited");
        QTest::addColumn<int>("refusal");
        QTest::newRow("rate limit")
            << QStringLiteral("error429") << true << int(SynthesisOutcome::Refusal::None);
        QTest::newRow("insufficient_quota") << QStringLiteral("quota429") << false
                                            << int(SynthesisOutcome::Refusal::QuotaExhausted);
    }

    void anEmptyAccountIsNoRateLimit() {
        QFETCH(QString, answer);
        QFETCH(bool, rateLimited);
        QFETCH(int, refusal);
        const SynthesisOutcome outcome = fetch(options(answer));
        QCOMPARE(outcome.status, 429);
        QCOMPARE(outcome.rateLimited, rateLimited);
        QCOMPARE(int(outcome.refusal), refusal);
        QCOMPARE(outcome.retryable, rateLimited);
    }

    // A 200 answer that is no MP3 of the text is not saved: the status is a
    // service failure, the old file stays, nothing else is left, and the box
    // says in words what came instead.
    void refusesAnswersThatAreNoSpeech_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("characters");
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("retryable");
        QTest::newRow("captive portal")
            << "html200" << 5
            << "Der Dienst hat statt Audio eine HTML-Seite („Anmeldung erforderlich“) geschickt."
            << false;
        QTest::newRow("page announced as MP3")
            << "htmlasmp3" << 5 << "Der Dienst hat statt Audio eine HTML-Seite" << false;
        QTest::newRow("plain text") << "text200" << 5 << "statt Audio Text geschickt" << false;
        QTest::newRow("picture") << "png200" << 5 << "statt Audio ein Bild (image/png)" << false;
        QTest::newRow("WAV") << "wav200" << 5 << "Audio im Format audio/wav geschickt" << false;
        QTest::newRow("MP3 without an audio type")
            << "octet200" << 5 << "statt Audio Daten vom Typ application/octet-stream" << false;
        QTest::newRow("bytes after the frames")
            << "junkafter" << 5 << "beschädigtes MP3-Audio" << true;
        QTest::newRow("bytes before the frames")
            << "junkbefore" << 5 << "beschädigtes MP3-Audio" << true;
        QTest::newRow("last frame cut short")
            << "cutframe" << 5 << "unvollständiges MP3-Audio" << true;
        QTest::newRow("a few frames for a page of text")
            << "short" << 2000 << "Der Dienst hat für 2.000 Zeichen nur 0,1 s Audio geschickt"
            << false;
    }

    void refusesAnswersThatAreNoSpeech() {
        QFETCH(QString, answer);
        QFETCH(int, characters);
        QFETCH(QString, said);
        QFETCH(bool, retryable);
        QTemporaryDir dir;
        const QString target = prepareTarget(dir);
        const QString text = longText(characters);
        const Outcome out = speak(target, options(answer), text);
        QCOMPARE(out.result, SpeechRequest::kErrorAnswer);
        QCOMPARE(readFile(target), kOldMp3);
        QCOMPARE(filesIn(dir), QStringList{QStringLiteral("out.mp3")});
        QCOMPARE(out.boxes.size(), 1);
        QVERIFY2(out.boxes.first().contains(said), qPrintable(out.boxes.first()));
        QVERIFY2(!showsAnswerBytes(out.boxes.first()), qPrintable(out.boxes.first()));
        QVERIFY(!out.boxes.first().contains(u'<'));

        // The engines' call says the same, and whether trying again may help.
        QByteArray mp3 = "left over";
        const SynthesisOutcome outcome =
            SpeechRequest::Fetch(text, QStringLiteral("onyx"), 1.0, kKey, mp3, options(answer));
        QCOMPARE(outcome.code, SynthesisOutcome::Code::ServiceError);
        QCOMPARE(outcome.status, 200);
        QVERIFY(mp3.isEmpty());
        QCOMPARE(outcome.message, out.boxes.first());
        QCOMPARE(outcome.retryable, retryable);
    }

    // Speech passes with the service's type or none, and a long text gets
    // (and needs) a long answer.
    void acceptsSpeech_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("characters");
        QTest::newRow("audio/mpeg") << "mp3" << 5;
        QTest::newRow("no Content-Type") << "notype" << 5;
        QTest::newRow("a long text") << "mp3" << 2000;
    }

    void acceptsSpeech() {
        QFETCH(QString, answer);
        QFETCH(int, characters);
        QTemporaryDir dir;
        const QString target = prepareTarget(dir);
        const qsizetype before = m_server.requests().size();
        const Outcome out = speak(target, options(answer), longText(characters));
        QCOMPARE(out.result, SpeechRequest::kOk);
        QVERIFY(out.boxes.isEmpty());
        const int copies = TtsTestServer::speechCopies(lastRequest(before).body);
        QCOMPARE(readFile(target), m_mp3.repeated(copies));
        QCOMPARE(copies > 1, characters > 100);
    }

    // A file that cannot be written says why, in words with its folder; the
    // old file stays and nothing else is left.
    void aFileThatCannotBeWrittenSaysWhy() {
        QTemporaryDir dir;
        const QString target = prepareTarget(dir);
        ReplacingFile::FailWritesInFolderForTests(dir.path(), ENOSPC);
        const Outcome out = speak(target, options(QStringLiteral("mp3")));
        ReplacingFile::FailWritesInFolderForTests(QString(), 0);
        QCOMPARE(out.result, SpeechRequest::kFileFailed);
        QCOMPARE(readFile(target), kOldMp3);
        QCOMPARE(filesIn(dir), QStringList{QStringLiteral("out.mp3")});
        QCOMPARE(out.boxes, QStringList{QStringLiteral("Kein Speicherplatz mehr in „%1“.")
                                            .arg(QDir(dir.path()).absolutePath())});
    }

    void failsOnBrokenTransfer_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("expected");
        QTest::newRow("reset in the middle of the answer")
            << QStringLiteral("reset") << 10000 << int(SpeechRequest::kReadFailed);
        QTest::newRow("no answer within the time-out")
            << QStringLiteral("stall") << 1500 << int(SpeechRequest::kHeadersFailed);
        QTest::newRow("answer stops arriving")
            << QStringLiteral("stallbody") << 1500 << int(SpeechRequest::kWaitFailed);
    }

    void failsOnBrokenTransfer() {
        QFETCH(QString, answer);
        QFETCH(int, timeoutMs);
        QFETCH(int, expected);
        QTemporaryDir dir;
        const QString target = prepareTarget(dir);
        SpeechRequest::Options o = options(answer);
        o.timeoutMs = timeoutMs;
        const Outcome out = speak(target, o);
        QCOMPARE(out.result, expected);
        QCOMPARE(readFile(target), kOldMp3);
        QCOMPARE(filesIn(dir), QStringList{QStringLiteral("out.mp3")});
        QVERIFY(out.boxes.isEmpty());
    }

    // The other server runs in every row, so that its empty record shows that
    // the request never reached it.
    void failsToConnect_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("certificate from an unknown issuer") << QStringLiteral("untrusted");
        QTest::newRow("test CA not in the system store") << QStringLiteral("system store");
        QTest::newRow("connection refused") << QStringLiteral("refused");
    }

    void failsToConnect() {
        QFETCH(QString, kind);
        const bool untrusted = kind == QLatin1String("untrusted");
        TtsTestServer other(untrusted ? TtsTestServer::Tls::Untrusted
                                      : TtsTestServer::Tls::Trusted);
        QVERIFY2(other.start(), qPrintable(other.errorString()));
        SpeechRequest::Options o = options(QStringLiteral("mp3"));
        o.baseUrl = other.baseUrl(QStringLiteral("mp3"));
        if (kind == QLatin1String("system store"))
            o.caBundle.clear();
        else if (kind == QLatin1String("refused"))
            // The other server's port, on a loopback address it does not listen on.
            o.baseUrl.replace(QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"));
        QTemporaryDir dir;
        const QString target = prepareTarget(dir);
        const qsizetype before = m_server.requests().size();
        const Outcome out = speak(target, o);
        QCOMPARE(out.result, SpeechRequest::kSendFailed);
        QCOMPARE(readFile(target), kOldMp3);
        QVERIFY(out.boxes.isEmpty());
        QVERIFY(other.requests().isEmpty());
        QCOMPARE(m_server.requests().size(), before);
        // The other server was there all along: with its certificate trusted
        // and its address right, the same request reaches it.
        SpeechRequest::Options good = options(QStringLiteral("mp3"));
        good.baseUrl = other.baseUrl(QStringLiteral("mp3"));
        if (!untrusted) {
            QCOMPARE(speak(target, good).result, SpeechRequest::kOk);
            QCOMPARE(other.requests().size(), 1);
        }
    }

    // A connection that fails before any answer, TLS handshake included,
    // may well work a moment later: the run retries it as it does a reset.
    void connectionFailuresAreRetryable_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("connection refused") << QStringLiteral("refused");
        QTest::newRow("TLS handshake cut") << QStringLiteral("cut");
        QTest::newRow("certificate from an unknown issuer") << QStringLiteral("untrusted");
    }

    void connectionFailuresAreRetryable() {
        QFETCH(QString, kind);
        SpeechRequest::Options o = options(QStringLiteral("mp3"));
        TtsTestServer other(TtsTestServer::Tls::Untrusted);
        // Takes one connection, reads the start of the handshake and hangs up.
        QTcpServer cutter;
        std::thread cutting;
        if (kind == QLatin1String("cut")) {
            QVERIFY(cutter.listen(QHostAddress::LocalHost));
            o.baseUrl = QStringLiteral("https://127.0.0.1:%1/mp3/v1").arg(cutter.serverPort());
            const qintptr fd = cutter.socketDescriptor();
            cutting = std::thread([fd] {
                const int c = ::accept(int(fd), nullptr, nullptr);
                if (c < 0)
                    return;
                char buffer[64];
                (void)::recv(c, buffer, sizeof buffer, 0);
                ::close(c);
            });
        } else {
            QVERIFY2(other.start(), qPrintable(other.errorString()));
            o.baseUrl = other.baseUrl(QStringLiteral("mp3"));
            if (kind == QLatin1String("refused"))
                other.stop();
        }
        QByteArray mp3;
        const SynthesisOutcome outcome = SpeechRequest::Fetch(
            QStringLiteral("Hallo"), QStringLiteral("onyx"), 1.0, kKey, mp3, o);
        if (cutting.joinable())
            cutting.join();
        QCOMPARE(outcome.code, SynthesisOutcome::Code::ConnectFailed);
        QVERIFY(outcome.retryable);
        QVERIFY(mp3.isEmpty());
    }

    // An answer larger than any speech of the text ends the request: a
    // server that streams without end cannot grow the program without
    // bound. The cap holds exactly: the fixture with one byte less fails.
    void capsTheAnswer_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<qint64>("cap"); // 0: the cap of the text
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("said");
        QTest::newRow("endless stream, the text's cap")
            << QStringLiteral("endless") << qint64(0) << false << QStringLiteral("64 MB");
        QTest::newRow("announced beyond the cap")
            << QStringLiteral("hugelength") << qint64(0) << false << QStringLiteral("64 MB");
        QTest::newRow("fixture one byte above a cap")
            << QStringLiteral("mp3") << qint64(-1) << false << QStringLiteral("größer als");
        QTest::newRow("fixture exactly at a cap")
            << QStringLiteral("mp3") << qint64(-2) << true << QString();
    }

    void capsTheAnswer() {
        QFETCH(QString, answer);
        QFETCH(qint64, cap);
        QFETCH(bool, ok);
        QFETCH(QString, said);
        SpeechRequest::Options o = options(answer);
        if (cap == -1)
            o.maxAnswerBytes = m_mp3.size() - 1;
        else if (cap == -2)
            o.maxAnswerBytes = m_mp3.size();
        QByteArray mp3;
        const SynthesisOutcome outcome = SpeechRequest::Fetch(
            QStringLiteral("Hallo"), QStringLiteral("onyx"), 1.0, kKey, mp3, o);
        if (ok) {
            QCOMPARE(outcome.code, SynthesisOutcome::Code::Ok);
            QCOMPARE(mp3, m_mp3);
            return;
        }
        QCOMPARE(outcome.code, SynthesisOutcome::Code::ServiceError);
        QVERIFY2(outcome.message.contains(said), qPrintable(outcome.message));
        QVERIFY(!outcome.retryable); // it would only flood again
        QVERIFY(mp3.isEmpty());
    }

    // The error check reads the answer as text, zero bytes left out, without
    // a second copy of it.
    void findsErrorBetweenZeroBytes() {
        QByteArray mp3;
        const SynthesisOutcome outcome =
            SpeechRequest::Fetch(QStringLiteral("Hallo"), QStringLiteral("onyx"), 1.0, kKey, mp3,
                                 options(QStringLiteral("zeroerror")));
        QCOMPARE(outcome.code, SynthesisOutcome::Code::ServiceError);
        QVERIFY2(outcome.message.contains(QStringLiteral("{\"\"error\": 1}")),
                 qPrintable(outcome.message));
        QVERIFY(mp3.isEmpty());
    }

    // A text's cap leaves room for any real reading of it.
    void answerCapGrowsWithTheText() {
        QCOMPARE(SpeechRequest::AnswerLimit(5), qint64(64) << 20);
        QCOMPARE(SpeechRequest::AnswerLimit(4096), qint64(64) << 20);
        QCOMPARE(SpeechRequest::AnswerLimit(4097), qint64(4097) * 16384);
        QCOMPARE(SpeechRequest::AnswerLimit(100000), qint64(100000) * 16384);
    }

    // A server that keeps the answer alive with a byte now and then is
    // stopped by the low-speed limit, or at the latest by the deadline.
    void endsAnswerThatDrips_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<int>("deadlineMs");
        QTest::addColumn<bool>("retryable");
        QTest::addColumn<QString>("said");
        QTest::newRow("body bytes, deadline")
            << QStringLiteral("drip") << 60000 << 1000 << false << QStringLiteral("länger als 1 s");
        QTest::newRow("header lines, deadline") << QStringLiteral("dripheaders") << 60000 << 1000
                                                << false << QStringLiteral("länger als 1 s");
        QTest::newRow("body bytes, low speed")
            << QStringLiteral("drip") << 1000 << 60000 << true << QStringLiteral("zu langsam");
    }

    void endsAnswerThatDrips() {
        QFETCH(QString, answer);
        QFETCH(int, timeoutMs);
        QFETCH(int, deadlineMs);
        QFETCH(bool, retryable);
        QFETCH(QString, said);
        SpeechRequest::Options o = options(answer);
        o.timeoutMs = timeoutMs;
        o.deadlineMs = deadlineMs;
        QByteArray mp3;
        const SynthesisOutcome outcome = SpeechRequest::Fetch(
            QStringLiteral("Hallo"), QStringLiteral("onyx"), 1.0, kKey, mp3, o);
        QCOMPARE(outcome.code, SynthesisOutcome::Code::TimedOut);
        QCOMPARE(SynthesisOutcome::ResultCode(outcome.code), int(SpeechRequest::kWaitFailed));
        QVERIFY2(outcome.message.contains(said), qPrintable(outcome.message));
        QCOMPARE(outcome.retryable, retryable);
        QVERIFY(mp3.isEmpty());

        // Through the file interface, the earlier file stays.
        QTemporaryDir dir;
        const QString target = prepareTarget(dir);
        QCOMPARE(speak(target, o).result, int(SpeechRequest::kWaitFailed));
        QCOMPARE(readFile(target), kOldMp3);
    }

    void allowsPlainHttpOnLoopback_data() {
        QTest::addColumn<QString>("host");
        QTest::newRow("127.0.0.1") << QStringLiteral("127.0.0.1");
        QTest::newRow("localhost") << QStringLiteral("LocalHost");
    }

    void allowsPlainHttpOnLoopback() {
        QFETCH(QString, host);
        TtsTestServer plain(TtsTestServer::Tls::None);
        QVERIFY2(plain.start(), qPrintable(plain.errorString()));
        QTemporaryDir dir;
        SpeechRequest::Options o;
        o.baseUrl = QStringLiteral("http://%1:%2/mp3/v1").arg(host).arg(plain.port());
        const Outcome out = speak(dir.filePath(QStringLiteral("a.mp3")), o);
        QCOMPARE(out.result, SpeechRequest::kOk);
        QCOMPARE(plain.requests().size(), 1);
    }

    // Input that cannot make a sound request is refused before anything is
    // sent: every row checks the code, that nothing was shown or started,
    // that the server got nothing and that the folder is as it was.
    void refusesBeforeSending_data() {
        QTest::addColumn<double>("speed");
        QTest::addColumn<QString>("baseUrl"); // "%1": the test server's port
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("target"); // relative to a folder holding out.mp3 and ordner/
        QTest::addColumn<int>("expected");
        const double one = 1.0;
        const QString server = QStringLiteral("https://127.0.0.1:%1/mp3/v1");
        const QString out = QStringLiteral("out.mp3");
        auto speed = [&](const char* name, double value) {
            QTest::newRow(name) << value << server << kKey << out << int(SpeechRequest::kException);
        };
        speed("speed not a number", std::nan(""));
        speed("speed infinite", std::numeric_limits<double>::infinity());
        speed("speed minus infinite", -std::numeric_limits<double>::infinity());

        auto url = [&](const char* name, const QString& value, int expected) {
            QTest::newRow(name) << one << value << kKey << out << expected;
        };
        const int clear = SpeechRequest::kRequestFailed;
        const int unusable = SpeechRequest::kConnectionFailed;
        url("http to a remote name", QStringLiteral("http://api.example.com/v1"), clear);
        url("http to a LAN address", QStringLiteral("http://192.168.1.10/v1"), clear);
        url("http to a name starting with localhost",
            QStringLiteral("http://localhost.example.com/v1"), clear);
        url("http to an IPv6 address", QStringLiteral("http://[2001:db8::1]/v1"), clear);
        url("other scheme to the server", QStringLiteral("ftp://127.0.0.1:%1/mp3/v1"), unusable);
        url("no URL", QStringLiteral("kein Server"), unusable);
        url("empty URL", QString(), unusable);

        auto key = [&](const char* name, const QString& value) {
            QTest::newRow(name) << one << server << value << out << int(SpeechRequest::kSendFailed);
        };
        key("key with CR LF", QStringLiteral("sk-a\r\nX-Injected: 1"));
        key("key with LF", QStringLiteral("sk-a\nX-Injected: 1"));
        key("key with CR", QStringLiteral("sk-a\rX-Injected: 1"));
        key("key with line break at the end", QStringLiteral("sk-a\r\n"));
        key("key with NUL", QString::fromUtf8("sk-a\0b", 6));
        key("key with TAB", QStringLiteral("sk-a\tb"));
        key("key with DEL", QStringLiteral("sk-a\x7f"
                                           "b"));

        auto file = [&](const char* name, const QString& value) {
            QTest::newRow(name) << one << server << kKey << value
                                << int(SpeechRequest::kFileFailed);
        };
        file("folder missing", QStringLiteral("fehlt/out.mp3"));
        file("target is a folder", QStringLiteral("ordner"));
    }

    void refusesBeforeSending() {
        QFETCH(double, speed);
        QFETCH(QString, baseUrl);
        QFETCH(QString, key);
        QFETCH(QString, target);
        QFETCH(int, expected);
        QTemporaryDir dir;
        QVERIFY(!prepareTarget(dir).isEmpty());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ordner")));
        const QMap<QString, QByteArray> folderBefore = snapshot(dir);
        SpeechRequest::Options o = options(QStringLiteral("mp3"));
        o.baseUrl = baseUrl.contains(QLatin1String("%1")) ? baseUrl.arg(m_server.port()) : baseUrl;
        const qsizetype before = m_server.requests().size();
        const Outcome out = speak(dir.filePath(target), o, QStringLiteral("Hallo"),
                                  QStringLiteral("onyx"), speed, key);
        QCOMPARE(out.result, expected);
        QCOMPARE(out.statuses, QStringList()); // no "warte": nothing was started
        QCOMPARE(out.boxes, QStringList());
        QCOMPARE(m_server.requests().size(), before);
        QCOMPARE(snapshot(dir), folderBefore);
    }

    // Only 200, 201 and 203 carry the speech. Each answer here holds the MP3,
    // so that only its status can tell a refusal; a redirect is not followed
    // (its Location would give the MP3 too) and its body is not saved.
    void answersByStatus_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("accepted");
        for (int status : {200, 201, 203})
            QTest::addRow("%d", status) << status << true;
        for (int status : {202, 206, 207, 226, 300, 301, 302, 303, 307, 308})
            QTest::addRow("%d", status) << status << false;
    }

    void answersByStatus() {
        QFETCH(int, status);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        const QString target = prepareTarget(dir);
        const qsizetype before = m_server.requests().size();
        const Outcome out = speak(target, options(QStringLiteral("status%1").arg(status)));
        QCOMPARE(m_server.requests().size(), before + 1);
        QCOMPARE(filesIn(dir), QStringList{QStringLiteral("out.mp3")});
        if (accepted) {
            QCOMPARE(out.result, SpeechRequest::kOk);
            QCOMPARE(readFile(target), m_mp3);
            QVERIFY(out.boxes.isEmpty());
        } else {
            QCOMPARE(out.result, SpeechRequest::kErrorAnswer);
            QCOMPARE(readFile(target), kOldMp3);
            QCOMPARE(out.boxes.size(), 1); // the user is told, with the service's answer
            QVERIFY(out.boxes.first().startsWith(kBoxIntro));
            // ... in words: the answer's MP3 bytes are never shown as text.
            QVERIFY2(!showsAnswerBytes(out.boxes.first()), qPrintable(out.boxes.first()));
            QVERIFY2(out.boxes.first().contains(
                         QStringLiteral("Der Dienst hat mit dem Status %1 geantwortet und "
                                        "MP3-Audio (")
                             .arg(status)),
                     qPrintable(out.boxes.first()));
        }
    }

    void cancels_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("when");
        QTest::addColumn<int>("requestsSent");
        QTest::newRow("before sending") << QStringLiteral("mp3") << QStringLiteral("at once") << 0;
        QTest::newRow("while waiting for the answer")
            << QStringLiteral("stall") << QStringLiteral("request received") << 1;
        QTest::newRow("while the answer arrives")
            << QStringLiteral("stallbody") << QStringLiteral("data seen") << 1;
    }

    void cancels() {
        QFETCH(QString, answer);
        QFETCH(QString, when);
        QFETCH(int, requestsSent);
        QTemporaryDir dir;
        const QString target = prepareTarget(dir);
        const qsizetype before = m_server.requests().size();
        // The default time-out stays: only cancelling can end these quickly with -13.
        SpeechRequest::Options o = options(answer);
        o.timeoutMs = 60000;
        CancelToken cancel;
        o.cancel = &cancel;
        if (when == QLatin1String("at once"))
            cancel.Cancel();
        o.status = [&](const QString& s) {
            if (when == QLatin1String("data seen") && s.startsWith(QStringLiteral("Verf")))
                cancel.Cancel();
        };
        // Stops from another thread once the server has the request.
        std::atomic<bool> finished{false};
        std::thread watcher([&] {
            while (!finished && when == QLatin1String("request received")) {
                if (m_server.requests().size() > before) {
                    cancel.Cancel();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        const int result = SpeechRequest::TextToSpeech(
            QStringLiteral("Hallo"), QStringLiteral("onyx"), 1.0, kKey, target, o);
        finished = true;
        watcher.join();
        QCOMPARE(result, SpeechRequest::kCancelled);
        QCOMPARE(m_server.requests().size(), before + requestsSent);
        QCOMPARE(readFile(target), kOldMp3);
        QCOMPARE(filesIn(dir), QStringList{QStringLiteral("out.mp3")});
    }

    // An engine keeps its connections for its next parts: one after another
    // they go over the one connection the service keeps open; parts spoken
    // at once on several threads each have one of their own, and each gets
    // its own answer.
    void anEngineKeepsItsConnections() {
        OpenAiSpeechEngine::Options o;
        o.apiKey = kKey;
        o.http = options(QStringLiteral("keepalive"));
        const OpenAiSpeechEngine engine(o);
        const CancelToken cancel;
        qsizetype before = m_server.requests().size();
        for (int i = 0; i < 3; ++i) {
            SpokenPart out;
            const SynthesisOutcome outcome =
                engine.Speak(QStringLiteral("Hallo"), QStringLiteral("onyx"), 1.0, cancel, out);
            QVERIFY2(outcome.ok(), qPrintable(outcome.message));
            QCOMPARE(out.mp3, m_mp3);
        }
        QList<TtsTestServer::Request> requests = m_server.requests().mid(before);
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests[1].connection, requests[0].connection);
        QCOMPARE(requests[2].connection, requests[0].connection);

        // Texts of different lengths get answers of different lengths.
        const std::vector<int> lengths{100, 400, 800, 1600};
        before = m_server.requests().size();
        for (int round = 0; round < 2; ++round) {
            std::vector<SpokenPart> parts(lengths.size());
            std::vector<SynthesisOutcome> outcomes(lengths.size());
            std::vector<std::unique_ptr<QThread>> threads;
            for (size_t i = 0; i < lengths.size(); ++i)
                threads.emplace_back(QThread::create([&, i] {
                    outcomes[i] = engine.Speak(longText(lengths[i]), QStringLiteral("onyx"), 1.0,
                                               cancel, parts[i]);
                }));
            for (const auto& thread : threads)
                thread->start();
            for (const auto& thread : threads)
                QVERIFY(thread->wait(20000));
            for (size_t i = 0; i < lengths.size(); ++i) {
                QVERIFY2(outcomes[i].ok(), qPrintable(outcomes[i].message));
                const QByteArray body = SpeechRequest::BuildBody(
                    QStringLiteral("tts-1"), longText(lengths[i]), QStringLiteral("onyx"), 1.0);
                QCOMPARE(parts[i].mp3, m_mp3.repeated(TtsTestServer::speechCopies(body)));
            }
        }
        requests = m_server.requests().mid(before);
        QCOMPARE(requests.size(), qsizetype(2 * lengths.size()));
        // The second round found the first round's connections open.
        std::set<int> connections;
        for (const TtsTestServer::Request& r : requests)
            connections.insert(r.connection);
        QVERIFY2(connections.size() <= lengths.size(),
                 qPrintable(QString::number(connections.size())));
    }

    // An engine reads its CA file once: a later part on a new connection
    // (the server closes each one) is checked against the CAs read for the
    // first, even once the file is gone; a new engine reads the file again.
    void anEngineReadsItsCaFileOnce() {
        QTemporaryDir dir;
        const QString ca = dir.filePath(QStringLiteral("ca.pem"));
        QVERIFY(QFile::copy(TtsTestServer::caFile(), ca));
        OpenAiSpeechEngine::Options o;
        o.apiKey = kKey;
        o.http = options(QStringLiteral("mp3"));
        o.http.caBundle = ca;
        const OpenAiSpeechEngine engine(o);
        const CancelToken cancel;
        SpokenPart out;
        QVERIFY(
            engine.Speak(QStringLiteral("Hallo"), QStringLiteral("onyx"), 1.0, cancel, out).ok());
        const int first = m_server.requests().last().connection;
        QVERIFY(QFile::remove(ca));
        const SynthesisOutcome again =
            engine.Speak(QStringLiteral("Hallo"), QStringLiteral("onyx"), 1.0, cancel, out);
        QVERIFY2(again.ok(), qPrintable(again.message));
        QCOMPARE(out.mp3, m_mp3);
        QVERIFY(m_server.requests().last().connection != first);

        const qsizetype before = m_server.requests().size();
        const SynthesisOutcome fresh = OpenAiSpeechEngine(o).Speak(
            QStringLiteral("Hallo"), QStringLiteral("onyx"), 1.0, cancel, out);
        QCOMPARE(fresh.code, SynthesisOutcome::Code::ConnectFailed);
        QCOMPARE(m_server.requests().size(), before);
    }
};

QTEST_GUILESS_MAIN(TestSpeechRequest)
#include "tst_speechrequest.moc"
