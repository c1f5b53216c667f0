#include "BatchOutcome.h"
#include "EnvGuard.h"
#include "Markup.h"
#include "Mpg123Probe.h"
#include "TestFiles.h"
#include "TtsTestServer.h"
#include "app/BatchMode.h"
#include "files/DocumentFile.h"
#include "files/RtfWriter.h"
#include "speech/Audiobook.h"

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
            start += lengths[i];
            QVERIFY(qAbs(endMs - start) <= 50);
        }

        // The book decodes to the sum of its sections, and names the document.
        const Mpg123Probe book =
            Mpg123Probe::Run(readFile(dir.filePath("Roman.mp3")), Mpg123Probe::Gapless::Off);
        QVERIFY(book.ok());
        QCOMPARE(book.rate, rate);
        QCOMPARE(book.samples, samples);
        QCOMPARE(book.album, QStringLiteral("Roman"));

        // The playlist beside the document: lengths, titles, the section files.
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
        // elsewhere; the playlist stays beside the document.
        QVERIFY(runBatch({"--audiobook", document, "--engine", "local", "--output",
                          dir.filePath("out/../Buch.mp3")},
                         &output) == 0);
        QVERIFY2(output.contains("Fertig: 0 umgewandelt, 3 unverändert"), output.constData());
        QCOMPARE(chaptersOf(dir.filePath("Buch.mp3")).size(), 0 + 3);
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
};

QTEST_GUILESS_MAIN(TestAudiobook)
#include "tst_audiobook.moc"
