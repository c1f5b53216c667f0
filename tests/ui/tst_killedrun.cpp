// A run killed with SIGKILL cannot clear up after itself: its temporary file
// stays beside the document. The next run in that folder removes the
// program's own stale temporary files that no running process holds, and
// nothing else.
#include "Markup.h"
#include "TestFiles.h"
#include "TtsTestServer.h"
#include "files/DocumentFile.h"
#include "files/ReplacingFile.h"
#include "files/RtfWriter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QStringList temporaryFiles(const QString& folder) {
    QStringList found;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (ReplacingFile::IsTemporaryName(name))
            found << name;
    return found;
}

QStringList entries(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

} // namespace

class TestKilledRun : public QObject {
    Q_OBJECT

    TtsTestServer server;
    QTemporaryDir config;

    QProcessEnvironment environment(const QString& answer) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk-test"));
        env.insert(QStringLiteral("OPENAI_BASE_URL"), server.baseUrl(answer));
        env.insert(QStringLiteral("SSL_CERT_FILE"), TtsTestServer::caFile());
        env.insert(QStringLiteral("SPRECHWERK_NO_KEYRING"), QStringLiteral("1"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        return env;
    }

private slots:
    void initTestCase() { QVERIFY2(server.start(), qPrintable(server.errorString())); }

    void theNextRunRemovesWhatAKilledRunLeft() {
        QTemporaryDir dir;
        const QString document = dir.filePath(QStringLiteral("Buch.rtf"));
        QVERIFY(DocumentFile::Write(document, RtfWriter::write(markup("**Eins** eins")), {}));

        // A run that waits for the service is killed while its file is open.
        QProcess killed;
        killed.setProcessEnvironment(environment(QStringLiteral("stall")));
        killed.setProcessChannelMode(QProcess::ForwardedChannels);
        killed.start(QStringLiteral(SPRECHWERK_PROGRAM), {QStringLiteral("--convert"), document});
        QVERIFY(killed.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!server.requests().isEmpty(), 20000);
        QCOMPARE(temporaryFiles(dir.path()).size(), 1);
        ::kill(pid_t(killed.processId()), SIGKILL);
        QVERIFY(killed.waitForFinished(10000));
        const QStringList left = temporaryFiles(dir.path());
        QCOMPARE(left.size(), 1); // nobody could remove it

        // What must stay: files of other names, and a temporary file that a
        // running process still writes (open and locked, as ReplacingFile
        // holds it).
        const QStringList others = {".sprechwerk-abc.tmp.bak", "sprechwerk-abc.tmp",
                                    "Buch.rtf.Ab12Cd", "notiz.tmp"};
        for (const QString& name : others)
            QVERIFY(writeFile(dir.filePath(name), "bleibt"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral(".sprechwerk-dir.tmp")));
        const QString held = dir.filePath(QStringLiteral(".sprechwerk-held.tmp"));
        const int fd = ::open(QFile::encodeName(held).constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX), 0);

        QProcess next;
        next.setProcessEnvironment(environment(QStringLiteral("mp3")));
        next.setProcessChannelMode(QProcess::ForwardedChannels);
        next.start(QStringLiteral(SPRECHWERK_PROGRAM), {QStringLiteral("--convert"), document});
        QVERIFY(next.waitForFinished(30000));
        ::close(fd);
        QCOMPARE(next.exitCode(), 0);

        QStringList expected = others;
        expected << "Buch.rtf"
                 << "Buch[1]_Eins.mp3"
                 << ".sprechwerk-dir.tmp"
                 << ".sprechwerk-held.tmp";
        expected.sort();
        QCOMPARE(entries(dir.path()), expected);
        QVERIFY(!QFile::exists(dir.filePath(left.first())));
    }
};

QTEST_GUILESS_MAIN(TestKilledRun)
#include "tst_killedrun.moc"
