// Files that cannot be written (a full disk, a used-up quota, a read-only
// drive, no permission, a failing drive): every place that writes says the
// cause in words with the folder, the old file stays, and no temporary file
// is left. On a small file system of its own where the test may mount one
// (root, as in CI), and with an injected failure everywhere.
#include "BatchOutcome.h"
#include "EnvGuard.h"
#include "Markup.h"
#include "PlannedRun.h"
#include "SmallFilesystem.h"
#include "TestFiles.h"
#include "TtsTestServer.h"
#include "files/DocumentFile.h"
#include "files/ReplacingFile.h"
#include "files/RtfWriter.h"
#include "files/WriteFailure.h"
#include "speech/Audiobook.h"
#include "speech/CancelToken.h"
#include "speech/ConversionPlan.h"
#include "speech/OpenAiSpeechEngine.h"
#include "speech/SectionSynthesis.h"
#include "speech/SpeechEngine.h"
#include "speech/SpeechRequest.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

namespace {

// A German text of about n characters.
QString longText(int n) {
    QString t;
    while (t.size() < n)
        t += QStringLiteral("Über die Brücke gingen fünf Mädchen. ");
    return t.left(n);
}

// What a folder holds besides the filler of a small file system.
QStringList entries(const QString& folder) {
    QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral(".fuellung"));
    names.sort();
    return names;
}

// The cause of error in the folder, as every place shows it.
QString causeIn(int error, const QString& folder) {
    return WriteFailure::Text(error, folder + QStringLiteral("/x"));
}

// Stops an injected failure when the test ends, however it ends.
struct Injection {
    Injection(const QString& folder, int error) {
        ReplacingFile::FailWritesInFolderForTests(folder, error);
    }
    ~Injection() { ReplacingFile::FailWritesInFolderForTests(QString(), 0); }
};

} // namespace

class TestWriteFailures : public QObject {
    Q_OBJECT

    TtsTestServer server;

    static SynthesisSettings settings() {
        SynthesisSettings s;
        s.retryBaseDelayMs = 10;
        s.documentName = QStringLiteral("Buch");
        s.sectionCount = 1;
        return s;
    }

    SectionSynthesis::Result synthesize(const QString& path, const QString& text) {
        ConversionJob job;
        job.section = 0;
        job.text = text;
        job.voice = QStringLiteral("nova");
        job.speed = 1.0;
        job.title = QStringLiteral("Eins");
        job.path = path;
        const OpenAiSpeechEngine engine(server.engineOptions(QStringLiteral("mp3")));
        return PlannedRun::Section(job, engine, settings());
    }

    // The section's file cannot be written: a file failure (-10) whose
    // message names the cause, shown so in the status line too.
    void expectSectionFailure(const QString& folder, int error,
                              const QString& name = QStringLiteral("Buch[1]_Eins.mp3")) {
        const QString path = folder + u'/' + name;
        QVERIFY(writeFile(path, "alt") || error == EROFS);
        const QByteArray before = readFile(path, "<missing>");
        const SectionSynthesis::Result result = synthesize(path, longText(1500));
        QCOMPARE(result.outcome.code, SynthesisOutcome::Code::FileFailed);
        QCOMPARE(result.outcome.message, causeIn(error, folder));
        ConversionJob job;
        job.path = path;
        QString line = causeIn(error, folder);
        line.chop(1);
        QCOMPARE(
            ConversionPlan::ResultText(job, result.outcome),
            path +
                QStringLiteral("\nFehler bei der Text-to-Speech-Umwandlung: -10 (%1)\n").arg(line) +
                path);
        QCOMPARE(readFile(path, "<missing>"), before);
    }

    // The batch commands name the cause on standard error and end with 1.
    void expectBatchFailure(const QString& folder, int error, const QStringList& arguments) {
        const BatchOutcome outcome = BatchOutcome::Of(arguments);
        QCOMPARE(outcome.code, 1);
        QVERIFY2(QString::fromUtf8(outcome.err).contains(causeIn(error, folder)),
                 outcome.err.constData());
    }

private slots:
    void initTestCase() { QVERIFY2(server.start(), qPrintable(server.errorString())); }

    // Each cause in words, with the folder.
    void causes_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("full") << ENOSPC << "Kein Speicherplatz mehr in „/daten/Bücher“.";
        QTest::newRow("quota") << EDQUOT
                               << "Das Speicherkontingent (Quota) für „/daten/Bücher“ ist "
                                  "aufgebraucht.";
        QTest::newRow("read-only")
            << EROFS << "„/daten/Bücher“ liegt auf einem schreibgeschützten Datenträger.";
        QTest::newRow("no permission")
            << EACCES << "Keine Schreibberechtigung für „/daten/Bücher“.";
        QTest::newRow("not permitted") << EPERM << "Keine Schreibberechtigung für „/daten/Bücher“.";
        QTest::newRow("failing drive")
            << EIO
            << "Ein- oder Ausgabefehler beim Schreiben in „/daten/Bücher“ (Datenträger "
               "beschädigt oder getrennt?).";
        QTest::newRow("no folder") << ENOENT << "Den Ordner „/daten/Bücher“ gibt es nicht.";
        QTest::newRow("a folder at the name")
            << EISDIR << "An der Stelle von „/daten/Bücher/Buch.mp3“ steht ein Ordner.";
        // Causes that lie in the file itself name the file, not its folder.
        QTest::newRow("name too long")
            << ENAMETOOLONG << "Der Name „/daten/Bücher/Buch.mp3“ ist zu lang.";
        QTest::newRow("file too big")
            << EFBIG << "Die Datei „/daten/Bücher/Buch.mp3“ wird zu groß für den Datenträger.";
        QTest::newRow("busy") << EBUSY << "„/daten/Bücher/Buch.mp3“ ist belegt.";
        QTest::newRow("another drive")
            << EXDEV
            << "„/daten/Bücher/Buch.mp3“ liegt auf einem anderen Datenträger als sein "
               "Ordner.";
        QTest::newRow("no cause known") << 0
                                        << "„/daten/Bücher/Buch.mp3“ konnte nicht "
                                           "geschrieben werden.";
    }

    void causes() {
        QFETCH(int, error);
        QFETCH(QString, text);
        QCOMPARE(WriteFailure::Text(error, QStringLiteral("/daten/Bücher/Buch.mp3")), text);
        QVERIFY(WriteFailure::Text(EXFULL, QStringLiteral("/a/b")).contains(u"„/a/b“"));
    }

    // A name longer than the file system takes: the temporary file is
    // written, the rename to the name fails, and the message names the file.
    void aNameTooLongIsNamed() {
        QTemporaryDir dir;
        const QString folder = QDir(dir.path()).absolutePath();
        const QString path = folder + u'/' + QString(300, u'n') + QStringLiteral(".mp3");
        ReplacingFile file(path);
        QVERIFY(file.open());
        QVERIFY(file.write("Ton"));
        QVERIFY(!file.commit());
        QCOMPARE(file.error(), ENAMETOOLONG);
        QCOMPARE(file.errorText(), QStringLiteral("Der Name „%1“ ist zu lang.").arg(path));
        QCOMPARE(entries(folder), QStringList());
    }

    // A full small file system: the temporary file cannot take the data.
    void aFullDiskIsNamed() {
        SmallFilesystem fs;
        if (!fs.mounted())
            QSKIP(qPrintable(fs.reason()));
        const QString folder = fs.path();
        QVERIFY(fs.fillLeaving(16 * 1024));

        // The file itself.
        const QString name = fs.filePath(QStringLiteral("a.mp3"));
        QVERIFY(writeFile(name, "alt"));
        ReplacingFile file(name);
        QVERIFY(file.open());
        const bool written = file.write(QByteArray(400 * 1024, 'x')) && file.commit();
        QVERIFY(!written);
        QCOMPARE(file.error(), ENOSPC);
        QCOMPARE(file.errorText(), QStringLiteral("Kein Speicherplatz mehr in „%1“.").arg(folder));
        QCOMPARE(readFile(name), QByteArray("alt"));
        QCOMPARE(entries(folder), QStringList{QStringLiteral("a.mp3")});

        // A section's speech.
        expectSectionFailure(folder, ENOSPC);
        QCOMPARE(entries(folder), (QStringList{"Buch[1]_Eins.mp3", "a.mp3"}));

        // A save of the document, of either kind.
        for (const DocumentFile::Name kind :
             {DocumentFile::Name::UserChosen, DocumentFile::Name::ProgramChosen}) {
            QString error;
            QVERIFY(!DocumentFile::Write(fs.filePath(QStringLiteral("Buch.rtf")),
                                         QByteArray(300 * 1024, 'x'), {}, &error, kind));
            QCOMPARE(error, causeIn(ENOSPC, folder));
        }
        QCOMPARE(entries(folder), (QStringList{"Buch[1]_Eins.mp3", "a.mp3"}));
    }

    // A drive mounted read-only: nothing can even be begun there.
    void aReadOnlyDriveIsNamed() {
        SmallFilesystem fs;
        if (!fs.mounted())
            QSKIP(qPrintable(fs.reason()));
        QVERIFY(writeFile(fs.filePath(QStringLiteral("Buch[1]_Eins.mp3")), "alt"));
        QVERIFY(fs.makeReadOnly());
        expectSectionFailure(fs.path(), EROFS);
        QString error;
        QVERIFY(!DocumentFile::Write(fs.filePath(QStringLiteral("Buch.rtf")), "x", {}, &error));
        QCOMPARE(error, causeIn(EROFS, fs.path()));
        QCOMPARE(entries(fs.path()), QStringList{QStringLiteral("Buch[1]_Eins.mp3")});
    }

    // --convert and --audiobook on a disk that fills up: the cause on
    // standard error, exit code 1, no temporary file.
    void batchCommandsNameAFullDisk() {
        SmallFilesystem fs(512 * 1024);
        if (!fs.mounted())
            QSKIP(qPrintable(fs.reason()));
        QTemporaryDir config;
        const EnvGuard configHome("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        const EnvGuard key("OPENAI_API_KEY", "sk-batch");
        const EnvGuard url("OPENAI_BASE_URL", server.baseUrl(QStringLiteral("mp3")).toUtf8());
        const EnvGuard ca("SSL_CERT_FILE", TtsTestServer::caFile().toLocal8Bit());
        const EnvGuard keyring("SPRECHWERK_NO_KEYRING", "1");
        const QString book = fs.filePath(QStringLiteral("Buch.rtf"));
        const QString longer = fs.filePath(QStringLiteral("Lang.rtf"));
        QVERIFY(DocumentFile::Write(
            book, RtfWriter::write(markup(QStringLiteral("**Eins** ") + longText(100))), {}));
        QVERIFY(DocumentFile::Write(
            longer, RtfWriter::write(markup(QStringLiteral("**Eins** ") + longText(1500))), {}));

        // The sections fit; then the disk is full for the book.
        QCOMPARE(BatchOutcome::Of({"--convert", book}).code, 0);
        QVERIFY(fs.fillLeaving(4 * 1024));
        expectBatchFailure(fs.path(), ENOSPC, {"--audiobook", book});

        // The speech of a longer text does not fit either.
        const BatchOutcome outcome = BatchOutcome::Of({"--convert", longer});
        QCOMPARE(outcome.code, 1);
        QVERIFY2(QString::fromUtf8(outcome.err).contains(causeIn(ENOSPC, fs.path())),
                 outcome.err.constData());
        QVERIFY2(outcome.out.contains("Umwandlung: -10 (Kein Speicherplatz mehr in „" +
                                      fs.path().toUtf8() + "“)"),
                 outcome.out.constData());
        QCOMPARE(entries(fs.path()), (QStringList{"Buch.rtf", "Buch[1]_Eins.mp3", "Lang.rtf"}));
    }

    // Where no file system can be mounted, and for the causes a small one
    // cannot show: the same paths with an injected failure.
    void injectedFailures_data() {
        QTest::addColumn<int>("error");
        QTest::newRow("full") << ENOSPC;
        QTest::newRow("quota") << EDQUOT;
        QTest::newRow("read-only") << EROFS;
        QTest::newRow("no permission") << EACCES;
        QTest::newRow("failing drive") << EIO;
    }

    void injectedFailures() {
        QFETCH(int, error);
        QTemporaryDir dir;
        const QString folder = QDir(dir.path()).absolutePath();
        QTemporaryDir config;
        const EnvGuard configHome("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        const EnvGuard key("OPENAI_API_KEY", "sk-batch");
        const EnvGuard url("OPENAI_BASE_URL", server.baseUrl(QStringLiteral("mp3")).toUtf8());
        const EnvGuard ca("SSL_CERT_FILE", TtsTestServer::caFile().toLocal8Bit());
        const EnvGuard keyring("SPRECHWERK_NO_KEYRING", "1");
        const QString book = dir.filePath(QStringLiteral("Buch.rtf"));
        const QString fresh = dir.filePath(QStringLiteral("Neu.rtf"));
        QVERIFY(DocumentFile::Write(book, RtfWriter::write(markup("**Eins** eins")), {}));
        QVERIFY(DocumentFile::Write(fresh, RtfWriter::write(markup("**Eins** neu")), {}));
        QCOMPARE(BatchOutcome::Of({"--convert", book}).code, 0);
        const QByteArray section = readFile(dir.filePath(QStringLiteral("Buch[1]_Eins.mp3")));

        const Injection injected(folder, error);
        // The book of current sections, and the speech of new ones.
        expectBatchFailure(folder, error, {"--audiobook", book});
        expectBatchFailure(folder, error, {"--convert", fresh});
        expectSectionFailure(folder, error, QStringLiteral("Probe[1]_Eins.mp3"));
        const Audiobook::Result written = Audiobook::Write(
            {{QStringLiteral("Eins"), dir.filePath(QStringLiteral("Buch[1]_Eins.mp3"))}},
            QStringLiteral("Buch"), dir.filePath(QStringLiteral("Buch.mp3")),
            dir.filePath(QStringLiteral("Buch.m3u8")));
        QVERIFY(!written.ok);
        QCOMPARE(written.error,
                 QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden: %2")
                     .arg(dir.filePath(QStringLiteral("Buch.mp3")), causeIn(error, folder)));
        // Saves of the document and the auto-save copy.
        QString failure;
        QVERIFY(!DocumentFile::Write(book, "neu", {}, &failure));
        QCOMPARE(failure, causeIn(error, folder));
        QVERIFY(!DocumentFile::Write(dir.filePath(QStringLiteral("Buch_autosave.rtf")), "neu", {},
                                     &failure, DocumentFile::Name::ProgramChosen));
        QCOMPARE(failure, causeIn(error, folder));

        QCOMPARE(readFile(dir.filePath(QStringLiteral("Buch[1]_Eins.mp3"))), section);
        QCOMPARE(entries(folder),
                 (QStringList{"Buch.rtf", "Buch[1]_Eins.mp3", "Neu.rtf", "Probe[1]_Eins.mp3"}));
    }
};

QTEST_GUILESS_MAIN(TestWriteFailures)
#include "tst_writefailures.moc"
