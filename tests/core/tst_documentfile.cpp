#include "Markup.h"
#include "TestFiles.h"
#include "files/DocumentFile.h"
#include "files/ReplacingFile.h"
#include "files/RtfWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

class TestDocumentFile : public QObject {
    Q_OBJECT

private slots:
    // What stands at a name the program chose is replaced, never written
    // through: a link's target and a hard-linked file keep their content.
    void replacingFileNeverWritesThroughTheName_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("symbolic link") << "symlink";
        QTest::newRow("dangling symbolic link") << "dangling";
        QTest::newRow("symbolic link to a folder") << "folderlink";
        QTest::newRow("hard link") << "hardlink";
        QTest::newRow("nothing there") << "none";
    }

    void replacingFileNeverWritesThroughTheName() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString other = dir.filePath("anderswo/wichtig.txt");
        QVERIFY(writeFile(other, "bleibt"));
        const QString name = dir.filePath("Buch[1]_Eins.mp3");
        if (kind == "symlink")
            QVERIFY(QFile::link(other, name));
        else if (kind == "dangling")
            QVERIFY(QFile::link(dir.filePath("anderswo/neu.txt"), name));
        else if (kind == "folderlink")
            QVERIFY(QFile::link(dir.filePath("anderswo"), name));
        else if (kind == "hardlink")
            QCOMPARE(
                ::link(QFile::encodeName(other).constData(), QFile::encodeName(name).constData()),
                0);

        ReplacingFile file(name);
        QVERIFY(file.open());
        QVERIFY(file.write("ID3 neu"));
        QVERIFY(file.commit());
        QCOMPARE(readFile(name), QByteArray("ID3 neu"));
        QVERIFY(!QFileInfo(name).isSymLink());
        QCOMPARE(readFile(other), QByteArray("bleibt"));
        QVERIFY(!QFileInfo::exists(dir.filePath("anderswo/neu.txt")));
        QCOMPARE(entries(dir.path()), QStringList{"Buch[1]_Eins.mp3"});
        // Nothing went into a folder the name led to.
        QCOMPARE(entries(dir.filePath("anderswo")), QStringList{"wichtig.txt"});
    }

    void replacingFileKeepsTheModeOfAFileItReplaces() {
        QTemporaryDir dir;
        const QString name = dir.filePath("a.mp3");
        QVERIFY(writeFile(name, "alt"));
        QCOMPARE(::chmod(QFile::encodeName(name).constData(), 0640), 0);
        ReplacingFile file(name);
        QVERIFY(file.open());
        QVERIFY(file.write("neu"));
        QVERIFY(file.commit());
        QCOMPARE(modeOf(name), mode_t(0640));

        // A new file gets the usual permissions, not the temporary file's.
        const mode_t old = ::umask(022);
        ReplacingFile fresh(dir.filePath("b.mp3"));
        const bool written = fresh.open() && fresh.write("x") && fresh.commit();
        ::umask(old);
        QVERIFY(written);
        QCOMPARE(modeOf(dir.filePath("b.mp3")), mode_t(0644));
    }

    void cancelledOrFailedWritesLeaveNothingBehind() {
        QTemporaryDir dir;
        const QString name = dir.filePath("a.mp3");
        QVERIFY(writeFile(name, "alt"));
        {
            ReplacingFile file(name);
            QVERIFY(file.open());
            QVERIFY(file.write("halb"));
            file.cancelWriting();
        }
        {
            ReplacingFile file(name);
            QVERIFY(file.open());
            QVERIFY(file.write("halb"));
        } // destroyed without commit
        QCOMPARE(readFile(name), QByteArray("alt"));
        QCOMPARE(entries(dir.path()), QStringList{"a.mp3"});

        // A folder at the name cannot be replaced: refused at once.
        QVERIFY(QDir(dir.path()).mkdir("ordner.mp3"));
        ReplacingFile file(dir.filePath("ordner.mp3"));
        QVERIFY(!file.open());
        QVERIFY(!file.errorText().isEmpty());
        QCOMPARE(entries(dir.path()), QStringList{"a.mp3"});

        // A folder put there while the file was written: the rename fails,
        // and nothing is left over.
        ReplacingFile late(dir.filePath("spaet.mp3"));
        QVERIFY(late.open());
        QVERIFY(late.write("x"));
        QVERIFY(QDir(dir.path()).mkdir("spaet.mp3"));
        QVERIFY(QDir(dir.path() + "/spaet.mp3").mkdir("inhalt"));
        QVERIFY(!late.commit());
        QVERIFY(!late.errorText().isEmpty());
        QCOMPARE(entries(dir.path()), QStringList{"a.mp3"});

        ReplacingFile missing(dir.filePath("fehlt/a.mp3"));
        QVERIFY(!missing.open());
        QVERIFY(!missing.errorText().isEmpty());
    }

    void documentWritesFollowALinkOnlyForTheUsersOwnName() {
        QTemporaryDir dir;
        const QByteArray rtf = RtfWriter::write(markup("**Eins** Text"));
        const QString target = dir.filePath("echt.rtf");
        QVERIFY(writeFile(target, "alt"));
        const QString saved = dir.filePath("Brief.rtf");
        const QString autoSaved = dir.filePath("Brief_autosave.rtf");
        QVERIFY(QFile::link(target, saved));
        QVERIFY(DocumentFile::Write(saved, rtf, {1.5}));
        QVERIFY(QFileInfo(saved).isSymLink());
        QCOMPARE(readFile(target), rtf + "{\\speed0=1.500000;}");
        // A link to that link: the chain is followed to its end.
        const QString chained = dir.filePath("Kette.rtf");
        QVERIFY(QFile::link(saved, chained));
        QVERIFY(DocumentFile::Write(chained, rtf, {1.25}));
        QVERIFY(QFileInfo(chained).isSymLink());
        QVERIFY(QFileInfo(saved).isSymLink());
        QCOMPARE(readFile(target), rtf + "{\\speed0=1.250000;}");
        QVERIFY(DocumentFile::Write(saved, rtf, {1.5}));

        QVERIFY(QFile::link(target, autoSaved));
        QVERIFY(
            DocumentFile::Write(autoSaved, rtf, {2.0}, nullptr, DocumentFile::Name::ProgramChosen));
        QVERIFY(!QFileInfo(autoSaved).isSymLink());
        QCOMPARE(readFile(autoSaved), rtf + "{\\speed0=2.000000;}");
        QCOMPARE(readFile(target), rtf + "{\\speed0=1.500000;}");
    }
};

QTEST_GUILESS_MAIN(TestDocumentFile)
#include "tst_documentfile.moc"
