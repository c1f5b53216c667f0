#include "TestFiles.h"
#include "TestPaths.h"
#include "TtsTestServer.h"
#include "speech/AudioAnswer.h"

#include <QTest>

namespace {

QByteArray fixture() {
    return readFile(TtsTestServer::mp3Fixture());
}

// A German text of n characters.
QString text(int n) {
    QString t;
    while (t.size() < n)
        t += QStringLiteral("Über die Brücke gingen fünf Mädchen. ");
    return t.left(n);
}

// Whether a message shows bytes of an answer rather than words: control
// characters, replacement characters or the bytes' marks.
bool showsBytes(const QString& message) {
    for (const QChar c : message) {
        if ((c.unicode() < 0x20 && c != u'\n') || c == QChar::ReplacementCharacter ||
            c.unicode() == 0xFF)
            return true;
    }
    return message.contains(u'<') || message.contains(QLatin1String("PNG")) ||
           message.contains(QLatin1String("RIFF"));
}

const QByteArray kPortal = "<!DOCTYPE html>\r\n<html><head><title>Anmeldung erforderlich</title>"
                           "</head><body><p>Bitte melden Sie sich an.</p></body></html>\r\n";

} // namespace

class TestAudioAnswer : public QObject {
    Q_OBJECT

private slots:
    // Speech passes: the fixture with the service's type or with none, a
    // file with ID3v2 in front and ID3v1 at the end, a longer answer.
    void speechPasses_data() {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("characters");
        QTest::newRow("audio/mpeg") << QByteArray("audio/mpeg") << fixture() << 5;
        QTest::newRow("with parameters")
            << QByteArray("Audio/MPEG; charset=binary") << fixture() << 5;
        QTest::newRow("no type") << QByteArray() << fixture() << 5;
        QTest::newRow("other audio type naming MP3") << QByteArray("audio/mp3") << fixture() << 5;
        QTest::newRow("ID3v2 and ID3v1 tags")
            << QByteArray("audio/mpeg") << readFile(testDataPath("audio/tone-1s.mp3")) << 100;
        QByteArray long_;
        for (int i = 0; i < 200; ++i)
            long_ += fixture();
        QTest::newRow("long text, long answer") << QByteArray("audio/mpeg") << long_ << 1000;
        QTest::newRow("empty text") << QByteArray("audio/mpeg") << fixture() << 0;
    }

    void speechPasses() {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, body);
        QFETCH(int, characters);
        const AudioAnswer::Verdict verdict = AudioAnswer::Check(type, body, text(characters), 1.0);
        QVERIFY2(verdict.ok, qPrintable(verdict.message));
        QVERIFY(verdict.message.isEmpty());
        QVERIFY(verdict.durationMs > 0);
    }

    // What is no speech is refused with words that say what came instead;
    // never with the answer's bytes.
    void otherAnswersAreRefused_data() {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("characters");
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("retryable");
        const QByteArray mp3 = fixture();
        QTest::newRow("captive portal")
            << QByteArray("text/html; charset=utf-8") << kPortal << 5
            << QStringLiteral("Der Dienst hat statt Audio eine HTML-Seite („Anmeldung "
                              "erforderlich“) geschickt.")
            << false;
        QTest::newRow("page announced as MP3")
            << QByteArray("audio/mpeg") << kPortal << 5
            << QStringLiteral("statt Audio eine HTML-Seite") << false;
        QTest::newRow("page without a type")
            << QByteArray() << kPortal << 5 << QStringLiteral("statt Audio eine HTML-Seite")
            << false;
        QTest::newRow("JSON") << QByteArray("application/json") << QByteArray("{\"ok\": true}") << 5
                              << QStringLiteral("statt Audio eine JSON-Antwort") << false;
        QTest::newRow("plain text")
            << QByteArray("text/plain") << QByteArray("Service temporarily unavailable\n") << 5
            << QStringLiteral("statt Audio Text geschickt") << false;
        QTest::newRow("picture") << QByteArray("image/png")
                                 << QByteArray("\x89PNG\r\n\x1a\n\x00\x01\x02", 11) << 5
                                 << QStringLiteral("statt Audio ein Bild (image/png)") << false;
        QTest::newRow("MP3 as octet stream")
            << QByteArray("application/octet-stream") << mp3 << 5
            << QStringLiteral("statt Audio Daten vom Typ application/octet-stream (1251 Bytes)")
            << false;
        QTest::newRow("WAV") << QByteArray("audio/wav")
                             << QByteArray("RIFF\x24\x10\x00\x00WAVEfmt ", 16) << 5
                             << QStringLiteral("Audio im Format audio/wav geschickt, kein MP3")
                             << false;
        QTest::newRow("zeros") << QByteArray("audio/mpeg") << QByteArray(5000, '\0') << 5
                               << QStringLiteral("statt Audio unbekannte Daten (5000 Bytes)")
                               << false;
        QTest::newRow("bytes after the audio")
            << QByteArray("audio/mpeg") << mp3 + "<html>kein Audio</html>\n"
            << 5 << QStringLiteral("beschädigtes MP3-Audio") << true;
        QTest::newRow("bytes before the audio")
            << QByteArray("audio/mpeg") << "<html>kein Audio</html>\n" + mp3 << 5
            << QStringLiteral("vor dem ersten Frame stehen 24 Bytes") << true;
        QTest::newRow("last frame cut short")
            << QByteArray("audio/mpeg") << mp3.left(mp3.size() - 100) << 5
            << QStringLiteral("unvollständiges MP3-Audio") << true;
        QTest::newRow("a few frames for a page of text")
            << QByteArray("audio/mpeg") << mp3 << 2000
            << QStringLiteral("Der Dienst hat für 2.000 Zeichen nur 0,1 s Audio geschickt")
            << false;
    }

    void otherAnswersAreRefused() {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, body);
        QFETCH(int, characters);
        QFETCH(QString, said);
        QFETCH(bool, retryable);
        const AudioAnswer::Verdict verdict = AudioAnswer::Check(type, body, text(characters), 1.0);
        QVERIFY(!verdict.ok);
        QVERIFY2(verdict.message.contains(said), qPrintable(verdict.message));
        QVERIFY2(verdict.message.endsWith(QStringLiteral("eine vorhandene Datei bleibt, wie sie "
                                                         "war.")),
                 qPrintable(verdict.message));
        QVERIFY2(!showsBytes(verdict.message), qPrintable(verdict.message));
        QCOMPARE(verdict.retryable, retryable);
    }

    // The shortest reading a text can have: its letters and digits at 60 a
    // second and its speed, less one second.
    void minimumLength() {
        QCOMPARE(AudioAnswer::MinimumMs(QString(), 1.0), qint64(0));
        QCOMPARE(AudioAnswer::MinimumMs(text(60), 1.0), qint64(0));
        QCOMPARE(AudioAnswer::MinimumMs(QString(600, u'a'), 1.0), qint64(9000));
        QCOMPARE(AudioAnswer::MinimumMs(QString(600, u'a'), 4.0), qint64(1500));
        QCOMPARE(AudioAnswer::MinimumMs(QString(600, u'a'), 0.25), qint64(39000));
        // Out of range or no number: as at the nearest limit, or at 1.
        QCOMPARE(AudioAnswer::MinimumMs(QString(600, u'a'), 10.0), qint64(1500));
        QCOMPARE(AudioAnswer::MinimumMs(QString(600, u'a'), 0.0), qint64(9000));
        // Digits are read like letters (a year, a price, a page number).
        QCOMPARE(AudioAnswer::MinimumMs(QStringLiteral("1234567890").repeated(60), 1.0),
                 qint64(9000));
        // Only letters and digits count; punctuation and spaces may be read
        // as short pauses.
        QCOMPARE(AudioAnswer::MinimumMs(QString(600, u'.') + QString(600, u' '), 1.0), qint64(0));
        QCOMPARE(AudioAnswer::MinimumMs(QStringLiteral("\U0001F600").repeated(600), 1.0),
                 qint64(0));
        QCOMPARE(AudioAnswer::MinimumMs(QStringLiteral("\U00020000").repeated(600), 1.0),
                 qint64(9000));
    }

    void kinds() {
        QCOMPARE(AudioAnswer::Kind("text/html", "<p>x</p>"), QStringLiteral("eine HTML-Seite"));
        QCOMPARE(AudioAnswer::Kind("", kPortal),
                 QStringLiteral("eine HTML-Seite („Anmeldung erforderlich“)"));
        QCOMPARE(AudioAnswer::Kind("", "\xEF\xBB\xBF  [1, 2]"),
                 QStringLiteral("eine JSON-Antwort"));
        QCOMPARE(AudioAnswer::Kind("application/xml", "<a/>"), QStringLiteral("ein XML-Dokument"));
        QCOMPARE(AudioAnswer::Kind("video/mp4", QByteArray(8, '\x01')),
                 QStringLiteral("ein Video (video/mp4)"));
        QCOMPARE(AudioAnswer::Kind("", ""), QStringLiteral("eine leere Antwort"));
        QCOMPARE(AudioAnswer::Kind("application/x-\x01\xFFodd", QByteArray(3, '\x01')),
                 QStringLiteral("Daten vom Typ application/x-odd (3 Bytes)"));
        // A title is cleaned and cut.
        const QByteArray longTitle = "<html><title>" + QByteArray(200, 'T') + "\t\n</title>";
        QCOMPARE(AudioAnswer::HtmlTitle(longTitle), QString(79, u'T') + QChar(0x2026));
        QCOMPARE(AudioAnswer::HtmlTitle("<title>A &amp; B</title>"), QStringLiteral("A & B"));
        QCOMPARE(AudioAnswer::HtmlTitle("<title>\xFF\xFE</title>"), QString());
        QVERIFY(AudioAnswer::IsText(QByteArray("{\"\"er\0r\0or\0\": 1}", 17)));
        QVERIFY(!AudioAnswer::IsText(QByteArray(20, '\0')));
        QVERIFY(!AudioAnswer::IsText(fixture()));
    }
};

QTEST_APPLESS_MAIN(TestAudioAnswer)
#include "tst_audioanswer.moc"
