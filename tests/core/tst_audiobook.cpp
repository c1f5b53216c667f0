#include "BatchOutcome.h"
#include "EnvGuard.h"
#include "Ffprobe.h"
#include "Markup.h"
#include "Mpg123Probe.h"
#include "TestFiles.h"
#include "TtsTestServer.h"
#include "app/BatchMode.h"
#include "files/DocumentFile.h"
#include "files/RtfWriter.h"
#include "speech/Audiobook.h"
#include "speech/CancelToken.h"
#include "speech/ConversionFlow.h"
#include "speech/Mp3Join.h"
#include "speech/SilenceGenerator.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

int runBatch(const QStringList& arguments, QByteArray* output = nullptr) {
    const BatchOutcome outcome = BatchOutcome::Of(arguments);
    if (output)
        *output = outcome.out + outcome.err;
    return outcome.code;
}

// What FFmpeg's prober makes of the chapters of an MP3 file.
QJsonArray chaptersOf(const QString& path) {
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {"-v", "error", "-show_chapters", "-of", "json", path});
    if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput())["chapters"].toArray();
}

qint64 samplesToMs(qint64 samples, long rate) {
    return rate > 0 ? samples * 1000 / rate : 0;
}

} // namespace

// The audiobook: the sections' files joined in document order with a
// chapter per section, checked with FFmpeg's prober and libmpg123.
class TestAudiobook : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
            QSKIP("ffprobe (FFmpeg) is not installed: scripts/install-deps.sh installs it");
    }

    void chaptersFollowTheSections() {
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        QTemporaryDir dir;
        const QString document = dir.filePath("Roman.rtf");
        QVERIFY(DocumentFile::Write(
            document,
            RtfWriter::write(markup("**Der Anfang** Es war einmal ein kleines Haus.\n"
                                    "**Mitte** Dort wohnte niemand.\n"
                                    "**Das Ende** Und wenn sie nicht gestorben sind, dann "
                                    "leben sie noch heute.")),
            {1.0, 1.5, 1.0}));
        QByteArray output;
        QCOMPARE(runBatch({"--audiobook", document, "--engine", "local"}, &output), 0);
        QVERIFY2(output.contains("Hörbuch: " + dir.filePath("Roman.mp3").toUtf8()),
                 output.constData());

        const QStringList titles{"Der Anfang", "Mitte", "Das Ende"};
        const QStringList files{"Roman[1]_Der_Anfang.mp3", "Roman[2]_Mitte.mp3",
                                "Roman[3]_Das_Ende.mp3"};
        // Each section as the book plays it: every frame's samples.
        QList<qint64> lengths;
        qint64 samples = 0;
        long rate = 0;
        for (const QString& file : files) {
            const Mpg123Probe probe =
                Mpg123Probe::Run(readFile(dir.filePath(file)), Mpg123Probe::Gapless::Off);
            QVERIFY(probe.ok());
            lengths << samplesToMs(probe.samples, probe.rate);
            samples += probe.samples;
            rate = probe.rate;
        }

        // The book decodes to its sections and, between them, two pauses of
        // silence of about 1.5 s each (the default), in whole frames of 576
        // samples; it names the document.
        const Mpg123Probe book =
            Mpg123Probe::Run(readFile(dir.filePath("Roman.mp3")), Mpg123Probe::Gapless::Off);
        QVERIFY(book.ok());
        QCOMPARE(book.rate, rate);
        QCOMPARE(book.album, QStringLiteral("Roman"));
        const qint64 pauses = book.samples - samples;
        QCOMPARE(pauses % (2 * 576), 0);
        const qint64 pause = pauses / 2;
        QVERIFY2(qAbs(pause - 3 * rate / 2) <= 576, qPrintable(QString::number(pause)));
        const qint64 firstEnd = lengths[0] * rate / 1000;
        for (qint64 at = firstEnd + 1152; at < firstEnd + pause - 1152; ++at)
            QCOMPARE(book.pcm[size_t(at)], qint16(0));

        // Each chapter starts where its section starts, after the pauses
        // before it, and ends where the next one starts.
        const qint64 pauseMs = samplesToMs(pause, rate);
        const QJsonArray chapters = chaptersOf(dir.filePath("Roman.mp3"));
        QCOMPARE(chapters.size(), 3);
        qint64 start = 0;
        for (int i = 0; i < 3; ++i) {
            const QJsonObject chapter = chapters[i].toObject();
            QCOMPARE(chapter["tags"].toObject()["title"].toString(), titles[i]);
            const qint64 startMs = qRound64(chapter["start_time"].toString().toDouble() * 1000);
            const qint64 endMs = qRound64(chapter["end_time"].toString().toDouble() * 1000);
            QVERIFY2(qAbs(startMs - start) <= 50,
                     qPrintable(QStringLiteral("chapter %1 starts at %2 ms, expected %3 ms")
                                    .arg(i + 1)
                                    .arg(startMs)
                                    .arg(start)));
            start += lengths[i] + (i < 2 ? pauseMs : 0);
            QVERIFY(qAbs(endMs - start) <= 50);
        }
        QVERIFY(qAbs(start - samplesToMs(book.samples, rate)) <= 50);

        // The playlist beside the document: titles, the section files and
        // their own lengths (they hold no pause).
        const QStringList playlist =
            QString::fromUtf8(readFile(dir.filePath("Roman.m3u8"))).split(u'\n');
        QCOMPARE(playlist.value(0), QStringLiteral("#EXTM3U"));
        for (int i = 0; i < 3; ++i) {
            QVERIFY(playlist.value(1 + 2 * i).startsWith(QStringLiteral("#EXTINF:")));
            QVERIFY(playlist.value(1 + 2 * i).endsWith(u',' + titles[i]));
            const double seconds = playlist.value(1 + 2 * i).mid(8).section(u',', 0, 0).toDouble();
            QVERIFY(qAbs(seconds * 1000 - lengths[i]) <= 2);
            QCOMPARE(playlist.value(2 + 2 * i), files[i]);
        }
        QVERIFY(QDir(dir.path()).entryList({"*.tmp", ".*"}, QDir::Files | QDir::Hidden).isEmpty());

        // A second book converts nothing (every file is current) and may go
        // elsewhere, the engine named in German; its playlist goes with it,
        // named after it, and finds the section files from there.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Bücher")));
        const QByteArray before = readFile(dir.filePath("Roman.m3u8"));
        QVERIFY(runBatch({"--audiobook", document, "--engine", "lokal", "--output",
                          dir.filePath("out/../Bücher/Hörbuch Wald.mp3")},
                         &output) == 0);
        QVERIFY2(output.contains("Fertig: 0 umgewandelt, 3 unverändert"), output.constData());
        QCOMPARE(chaptersOf(dir.filePath("Bücher/Hörbuch Wald.mp3")).size(), 0 + 3);
        QVERIFY2(output.contains("Wiedergabeliste: " +
                                 dir.filePath("Bücher/Hörbuch Wald.m3u8").toUtf8()),
                 output.constData());
        const QStringList own =
            QString::fromUtf8(readFile(dir.filePath("Bücher/Hörbuch Wald.m3u8"))).split(u'\n');
        for (int i = 0; i < 3; ++i)
            QCOMPARE(own.value(2 + 2 * i), QStringLiteral("../") + files[i]);
        QCOMPARE(readFile(dir.filePath("Roman.m3u8")), before);
    }

    // The playlist of a book named .m3u8 itself does not take the book's
    // place; one beside the document keeps the document's name.
    void thePlaylistIsNamedAfterTheBook_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("playlist");
        QTest::newRow("beside the document") << QString() << "/texte/Roman.m3u8";
        QTest::newRow("named book") << "/b/Hörbuch Wald.mp3"
                                    << "/b/Hörbuch Wald.m3u8";
        QTest::newRow("dots in the name") << "/b/Band 1.2.mp3"
                                          << "/b/Band 1.2.m3u8";
        QTest::newRow("no ending") << "/b/Hörbuch"
                                   << "/b/Hörbuch.m3u8";
        QTest::newRow("book named like a playlist") << "/b/Buch.m3u8"
                                                    << "/texte/Roman.m3u8";
    }

    void thePlaylistIsNamedAfterTheBook() {
        QFETCH(QString, output);
        QFETCH(QString, playlist);
        ConversionFlow::Document document;
        document.folder = QStringLiteral("/texte/");
        document.name = QStringLiteral("Roman");
        const QString book = output.isEmpty() ? QStringLiteral("/texte/Roman.mp3") : output;
        QCOMPARE(ConversionFlow::PlaylistPathFor(book, output.isEmpty(), document), playlist);
    }

    // pref.ini's pause, also none at all; the pause has the stream of the
    // chapter before it.
    void thePauseComesFromTheSettings_data() {
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<qint64>("pauseMs");
        QTest::newRow("none") << QByteArray("CHAPTER-PAUSE=0\n") << qint64(0);
        QTest::newRow("half a second") << QByteArray("CHAPTER-PAUSE=0.5\n") << qint64(500);
        // Frames of 26.1 ms (the local engine's 22050 Hz): the nearest
        // number of them, and at least one.
        QTest::newRow("between two frame counts")
            << QByteArray("CHAPTER-PAUSE=0.54\n") << qint64(548);
        QTest::newRow("shorter than a frame") << QByteArray("CHAPTER-PAUSE=0.01\n") << qint64(26);
        QTest::newRow("no number keeps the default")
            << QByteArray("CHAPTER-PAUSE=lang\n") << qint64(1500);
    }

    // "--output NAME.m4b" writes an MP4 audiobook, never an MP3 under that
    // name: AAC, the chapters with their titles, as long as the MP3 book's
    // within an AAC frame each.
    void anM4bNameGivesAnMp4Book() {
        QVERIFY(Ffprobe::Available());
        QTemporaryDir dir;
        const QString document = dir.filePath("Kurz.rtf");
        QVERIFY(DocumentFile::Write(
            document, RtfWriter::write(markup("**Anfang** Es war einmal. **Ende** Und aus.")),
            {1.0, 1.0}));
        QByteArray output;
        QCOMPARE(runBatch({"--audiobook", document, "--engine", "local"}, &output), 0);
        const QJsonArray mp3Chapters = chaptersOf(dir.filePath("Kurz.mp3"));
        QCOMPARE(runBatch({"--audiobook", document, "--engine", "local", "--output",
                           dir.filePath("Kurz.M4B")},
                          &output),
                 0);
        QVERIFY2(output.contains("Hörbuch: " + dir.filePath("Kurz.M4B").toUtf8()),
                 output.constData());
        const std::optional<Ffprobe> book = Ffprobe::Of(dir.filePath("Kurz.M4B"));
        QVERIFY(book);
        QVERIFY2(book->format["format_name"].toString().contains(QLatin1String("mp4")),
                 qPrintable(book->format["format_name"].toString()));
        QCOMPARE(book->Stream(QStringLiteral("audio"))["codec_name"].toString(),
                 QStringLiteral("aac"));
        QCOMPARE(book->chapters.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const QJsonObject m4b = book->chapters[i].toObject();
            const QJsonObject mp3 = mp3Chapters[i].toObject();
            QCOMPARE(m4b["tags"].toObject()["title"].toString(),
                     QStringList({"Anfang", "Ende"})[i]);
            const double frame = 1024.0 / 24000.0;
            QVERIFY(std::abs(m4b["start_time"].toString().toDouble() -
                             mp3["start_time"].toString().toDouble()) <= frame * (i + 1));
            QVERIFY(std::abs(m4b["end_time"].toString().toDouble() -
                             mp3["end_time"].toString().toDouble()) <= frame * (i + 1));
        }
    }

    // pref.ini's "BOOK-FORMAT=m4b" puts an MP4 book beside the document.
    void theBookFormatComesFromTheSettings() {
        QTemporaryDir config;
        const EnvGuard home("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        QVERIFY(writeFile(config.filePath("sprechwerk/pref.ini"), "[Settings]\nBOOK-FORMAT=M4B\n"));
        QTemporaryDir dir;
        const QString document = dir.filePath("Kurz.rtf");
        QVERIFY(DocumentFile::Write(document, RtfWriter::write(markup("**A** Eins. **B** Zwei.")),
                                    {1.0, 1.0}));
        QByteArray output;
        QCOMPARE(runBatch({"--audiobook", document, "--engine", "local"}, &output), 0);
        QVERIFY2(output.contains("Hörbuch: " + dir.filePath("Kurz.m4b").toUtf8()),
                 output.constData());
        QVERIFY(!QFile::exists(dir.filePath("Kurz.mp3")));
        const std::optional<Ffprobe> book = Ffprobe::Of(dir.filePath("Kurz.m4b"));
        QVERIFY(book);
        QCOMPARE(book->chapters.size(), 2);
    }

    void thePauseComesFromTheSettings() {
        QFETCH(QByteArray, setting);
        QFETCH(qint64, pauseMs);
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        QVERIFY(writeFile(config.filePath("sprechwerk/pref.ini"), "[Settings]\n" + setting));
        QTemporaryDir dir;
        const QString document = dir.filePath("Kurz.rtf");
        QVERIFY(DocumentFile::Write(document, RtfWriter::write(markup("**A** Eins. **B** Zwei.")),
                                    {1.0, 1.0}));
        QByteArray output;
        QCOMPARE(runBatch({"--audiobook", document, "--engine", "local"}, &output), 0);
        qint64 sections = 0;
        for (const char* file : {"Kurz[1]_A.mp3", "Kurz[2]_B.mp3"})
            sections += Mpg123Probe::Run(readFile(dir.filePath(file))).samples;
        const Mpg123Probe book = Mpg123Probe::Run(readFile(dir.filePath("Kurz.mp3")));
        QVERIFY(book.ok());
        QVERIFY2(qAbs(samplesToMs(book.samples - sections, book.rate) - pauseMs) <= 14,
                 qPrintable(QString::number(samplesToMs(book.samples - sections, book.rate))));
        const QJsonArray chapters = chaptersOf(dir.filePath("Kurz.mp3"));
        QCOMPARE(chapters.size(), 2);
        QCOMPARE(chapters[0].toObject()["end_time"], chapters[1].toObject()["start_time"]);
    }

    // Sections of different sample rates and channels (a book of files made
    // by two engines): the pause after a chapter is silence in that
    // chapter's stream, and the chapters' times count the pause as it plays
    // in that stream, not as asked for.
    void aPauseBetweenStreamsOfTwoFormats() {
        QTemporaryDir dir;
        const QString stereo = TEST_DATA_DIR "/audio/tone-1s.mp3";  // 44.1 kHz, two channels
        const QString mono = TEST_DATA_DIR "/audio/tone-300ms.mp3"; // 24 kHz, one channel
        const QByteArray first = readFile(stereo), second = readFile(mono);
        const std::optional<Mp3Join::StreamFormat> firstFormat = Mp3Join::Format(first);
        QVERIFY(firstFormat);
        QCOMPARE(firstFormat->sampleRate, 44100);
        QCOMPARE(Mp3Join::Format(second)->sampleRate, 24000);
        const QByteArray pause = SilenceGenerator::Frames(*firstFormat, 500);
        const qint64 pauseMs = Mp3Join::DurationMs(pause);
        QVERIFY2(pauseMs != 500, "the test needs a pause that frames cannot make exactly");

        const QString book = dir.filePath("Buch.mp3");
        const Audiobook::Result result =
            Audiobook::Write({{QStringLiteral("Stereo"), stereo}, {QStringLiteral("Mono"), mono}},
                             QStringLiteral("Buch"), book, dir.filePath("Buch.m3u8"), 500);
        QVERIFY2(result.ok, qPrintable(result.error));
        const QByteArray written = readFile(book);
        QVERIFY(
            written.endsWith(Mp3Join::AudioFrames(first) + pause + Mp3Join::AudioFrames(second)));

        const qint64 firstMs = Mp3Join::DurationMs(first);
        const qint64 secondStart = firstMs + pauseMs;
        QCOMPARE(result.startsMs, (QList<qint64>{0, secondStart}));
        QCOMPARE(result.totalMs, secondStart + Mp3Join::DurationMs(second));
        const QJsonArray chapters = chaptersOf(book);
        QCOMPARE(chapters.size(), 2);
        const auto ms = [&](int chapter, const char* key) {
            return qRound64(chapters[chapter].toObject()[key].toString().toDouble() * 1000);
        };
        QCOMPARE(ms(0, "start_time"), qint64(0));
        QCOMPARE(ms(0, "end_time"), secondStart);
        QCOMPARE(ms(1, "start_time"), secondStart);
        QCOMPARE(ms(1, "end_time"), result.totalMs);
    }

    // Tabs around a title or a voice are trimmed like blanks: the files'
    // names have no "_" for them, the chapters' titles no tab, and the
    // service hears the voice it knows.
    void tabsAroundTitlesAndVoicesAreTrimmed() {
        TtsTestServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        const EnvGuard key("OPENAI_API_KEY", "sk-test");
        const EnvGuard url("OPENAI_BASE_URL", server.baseUrl(QStringLiteral("mp3")).toUtf8());
        const EnvGuard ca("SSL_CERT_FILE", TtsTestServer::caFile().toLocal8Bit());
        QTemporaryDir config;
        const EnvGuard configHome("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        QTemporaryDir dir;
        const QString document = dir.filePath("Roman.rtf");
        QVERIFY(DocumentFile::Write(
            document,
            RtfWriter::write(markup("**\tDer Anfang\t** _\tnova\t_ Es war einmal ein Haus.\n"
                                    "**Mitte\t**\tDort wohnte niemand.")),
            {1.0, 1.0}));
        QByteArray output;
        QCOMPARE(runBatch({"--audiobook", document, "--engine", "openai"}, &output), 0);

        QVERIFY2(QFile::exists(dir.filePath("Roman[1]_Der_Anfang.mp3")), output.constData());
        QVERIFY(QFile::exists(dir.filePath("Roman[2]_Mitte.mp3")));
        const QJsonArray chapters = chaptersOf(dir.filePath("Roman.mp3"));
        QCOMPARE(chapters.size(), 2);
        QCOMPARE(chapters[0].toObject()["tags"].toObject()["title"].toString(),
                 QStringLiteral("Der Anfang"));
        QCOMPARE(chapters[1].toObject()["tags"].toObject()["title"].toString(),
                 QStringLiteral("Mitte"));
        const auto requests = server.requests();
        QCOMPARE(requests.size(), 2);
        for (const auto& request : requests)
            QCOMPARE(QJsonDocument::fromJson(request.body)["voice"].toString(),
                     QStringLiteral("nova"));
    }

    // A document name that fills its own file name still leaves room for
    // the book's and the playlist's endings; a short one stays as it is.
    void namesFitAFileName() {
        QTemporaryDir dir;
        const QString folder = dir.path() + u'/';
        QCOMPARE(Audiobook::DefaultPath(folder, "Buch"), folder + "Buch.mp3");
        QCOMPARE(Audiobook::PlaylistPath(folder, "Buch"), folder + "Buch.m3u8");
        const QString longName = QString(125, QChar(0xE4)) + u'x'; // 251 bytes, as of "<name>.rtf"
        for (const QString& path : {Audiobook::DefaultPath(folder, longName),
                                    Audiobook::PlaylistPath(folder, longName)}) {
            const QString name = QFileInfo(path).fileName();
            QVERIFY2(name.toUtf8().size() <= 255, qPrintable(name));
            QVERIFY(name.startsWith(QString(125, QChar(0xE4))));
            QFile file(path);
            QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
        }
    }

    void noBookWithoutSectionsOrWithAFailedSection() {
        QTemporaryDir dir;
        const QString document = dir.filePath("Brief.rtf");
        QVERIFY(DocumentFile::Write(document, RtfWriter::write(markup("Nur Text.")), {}));
        QByteArray output;
        QCOMPARE(runBatch({"--audiobook", document, "--engine", "local"}, &output), 1);
        QVERIFY(output.contains("Das Dokument hat keine Abschnitte"));
        QVERIFY(!QFile::exists(dir.filePath("Brief.mp3")));

        // A section file that holds no audio stops the book before anything
        // is written.
        const Audiobook::Result result = Audiobook::Write(
            {{QStringLiteral("A"), TEST_DATA_DIR "/audio/not-mp3.mp3"}}, QStringLiteral("Brief"),
            dir.filePath("Brief.mp3"), dir.filePath("Brief.m3u8"));
        QVERIFY(!result.ok);
        QVERIFY(result.error.contains(QStringLiteral("keine MP3-Daten")));
        QVERIFY(!QFile::exists(dir.filePath("Brief.mp3")));
        QVERIFY(!QFile::exists(dir.filePath("Brief.m3u8")));
    }

    // The book is written section by section, saying how far it got; a stop
    // on the way, even one that comes while the last chapter is written,
    // leaves neither a part of the book nor its temporary file, and an
    // earlier book and its playlist stay as they were.
    void aStopLeavesNoPartialBook_data() {
        QTest::addColumn<int>("stopAfter"); // chapters written before the stop; -1: none
        QTest::newRow("before the first chapter") << 0;
        QTest::newRow("after the second chapter") << 2;
        QTest::newRow("during the last chapter") << 4;
        QTest::newRow("not stopped") << -1;
    }

    void aStopLeavesNoPartialBook() {
        QFETCH(int, stopAfter);
        QTemporaryDir dir;
        const QString mp3 = TEST_DATA_DIR "/audio/tone-1s.mp3";
        QList<Audiobook::Chapter> chapters;
        for (int i = 0; i < 4; ++i)
            chapters.append({QStringLiteral("Teil %1").arg(i + 1), mp3});
        const QString book = dir.filePath("Buch.mp3");
        const QString playlist = dir.filePath("Buch.m3u8");
        QVERIFY(writeFile(book, "das alte Hörbuch"));
        QVERIFY(writeFile(playlist, "die alte Liste"));
        CancelToken cancel;
        if (stopAfter == 0)
            cancel.Cancel();
        QList<int> told;
        const Audiobook::Result result = Audiobook::Write(
            chapters, QStringLiteral("Buch"), book, playlist, 500,
            [&](int written, int count) {
                QCOMPARE(count, 4);
                told << written;
                if (written == stopAfter)
                    cancel.Cancel();
            },
            &cancel);
        QCOMPARE(result.ok, stopAfter < 0);
        QCOMPARE(result.cancelled, stopAfter >= 0);
        QList<int> expectedTold;
        for (int written = 1; written <= (stopAfter < 0 ? 4 : stopAfter); ++written)
            expectedTold << written;
        QCOMPARE(told, expectedTold);
        if (stopAfter >= 0) {
            QCOMPARE(readFile(book), QByteArray("das alte Hörbuch"));
            QCOMPARE(readFile(playlist), QByteArray("die alte Liste"));
        } else {
            QVERIFY(readFile(playlist).startsWith("#EXTM3U\n"));
            const Mpg123Probe probe = Mpg123Probe::Run(readFile(book), Mpg123Probe::Gapless::Off);
            QVERIFY(probe.ok());
            QVERIFY(qAbs(samplesToMs(probe.samples, probe.rate) - result.totalMs) <= 30);
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"Buch.m3u8", "Buch.mp3"}));
    }
};

QTEST_GUILESS_MAIN(TestAudiobook)
#include "tst_audiobook.moc"
