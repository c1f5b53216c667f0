#include "TestFiles.h"
#include "files/ReplacingFile.h"
#include "files/StaleTemporaryFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QStringList entries(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// A file held as a running writer holds its temporary file: open and locked.
class Held {
public:
    explicit Held(const QString& path) {
        m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Held() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace

class TestStaleTemporaryFiles : public QObject {
    Q_OBJECT

private slots:
    void ownNames() {
        QVERIFY(ReplacingFile::IsTemporaryName(u".sprechwerk-0.tmp"));
        QVERIFY(ReplacingFile::IsTemporaryName(u".sprechwerk-3w5e11264sgsf.tmp"));
        QVERIFY(!ReplacingFile::IsTemporaryName(u".sprechwerk-.tmp"));
        QVERIFY(!ReplacingFile::IsTemporaryName(u".sprechwerk-3w5e11264sgsfx.tmp")); // 14 digits
        QVERIFY(!ReplacingFile::IsTemporaryName(u".sprechwerk-ABC.tmp"));
        QVERIFY(!ReplacingFile::IsTemporaryName(u".sprechwerk-abc.tmp.bak"));
        QVERIFY(!ReplacingFile::IsTemporaryName(u"sprechwerk-abc.tmp"));
        QVERIFY(!ReplacingFile::IsTemporaryName(u".sprechwerk-a-b.tmp"));
        QVERIFY(!ReplacingFile::IsTemporaryName(u"Buch.rtf"));

        // What ReplacingFile leaves while it writes carries such a name.
        QTemporaryDir dir;
        ReplacingFile file(dir.filePath(QStringLiteral("a.mp3")));
        QVERIFY(file.open());
        const QStringList names = entries(dir.path());
        QCOMPARE(names.size(), 1);
        QVERIFY2(ReplacingFile::IsTemporaryName(names.first()), qPrintable(names.first()));
    }

    // Only the program's own temporary files that nobody holds go; a file
    // being written, files of other names, links and folders stay.
    void removesOnlyStaleOwnFiles() {
        QTemporaryDir dir;
        const QString folder = dir.path();
        auto path = [&](const char* name) { return dir.filePath(QString::fromUtf8(name)); };
        for (const char* stale : {".sprechwerk-1.tmp", ".sprechwerk-zz9.tmp"})
            QVERIFY(writeFile(path(stale), "halb"));
        const QStringList kept = {".sprechwerk-abc.tmp.bak",
                                  "sprechwerk-abc.tmp",
                                  ".sprechwerk-ABC.tmp",
                                  "Buch.rtf",
                                  "Buch.rtf.Ab12Cd",
                                  "Buch_autosave.rtf",
                                  "notiz.tmp"};
        for (const QString& name : kept)
            QVERIFY(writeFile(dir.filePath(name), "bleibt"));
        QVERIFY(writeFile(path("anderswo/ziel.txt"), "Ziel"));
        QVERIFY(QFile::link(path("anderswo/ziel.txt"), path(".sprechwerk-link.tmp")));
        QVERIFY(QDir(folder).mkdir(QStringLiteral(".sprechwerk-dir.tmp")));
        QVERIFY(writeFile(path("anderswo/.sprechwerk-sub.tmp"), "tiefer"));
        const Held held(path(".sprechwerk-held.tmp"));
        QVERIFY(held.ok());

        QCOMPARE(StaleTemporaryFiles::Remove(folder), 2);
        QStringList expected = kept;
        expected << ".sprechwerk-dir.tmp"
                 << ".sprechwerk-held.tmp"
                 << ".sprechwerk-link.tmp"
                 << "anderswo";
        expected.sort();
        QCOMPARE(entries(folder), expected);
        QCOMPARE(readFile(path("anderswo/ziel.txt")), QByteArray("Ziel"));
        QVERIFY(QFile::exists(path("anderswo/.sprechwerk-sub.tmp")));
        QCOMPARE(StaleTemporaryFiles::Remove(folder), 0);
        QCOMPARE(StaleTemporaryFiles::Remove(dir.filePath(QStringLiteral("fehlt"))), 0);
    }

    // A writer's file is never taken for a leftover, not even while it is
    // written; it reaches its name whole.
    void aFileBeingWrittenStays() {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("a.mp3"));
        ReplacingFile file(target);
        QVERIFY(file.open());
        QVERIFY(file.write("erste Hälfte "));
        QCOMPARE(StaleTemporaryFiles::Remove(dir.path()), 0);
        QVERIFY(file.write("zweite Hälfte"));
        QVERIFY(file.commit());
        QCOMPARE(readFile(target), QByteArray("erste Hälfte zweite Hälfte"));
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("a.mp3")});
    }

    // Removed beside each file once per folder.
    void removesBesideFiles() {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(QStringLiteral(".sprechwerk-a.tmp")), "x"));
        QVERIFY(writeFile(dir.filePath(QStringLiteral("b/.sprechwerk-b.tmp")), "x"));
        QCOMPARE(StaleTemporaryFiles::RemoveBeside({dir.filePath(QStringLiteral("1.mp3")),
                                                    dir.filePath(QStringLiteral("2.mp3")),
                                                    dir.filePath(QStringLiteral("b/3.mp3"))}),
                 2);
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("b")});
        QCOMPARE(entries(dir.filePath(QStringLiteral("b"))), QStringList());
    }
};

QTEST_APPLESS_MAIN(TestStaleTemporaryFiles)
#include "tst_staletemporaryfiles.moc"
