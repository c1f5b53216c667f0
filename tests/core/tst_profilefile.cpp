#include "EnvGuard.h"
#include "TestFiles.h"
#include "settings/ProfileFile.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QString Section = QStringLiteral("Settings");
const QString Key = QStringLiteral("API-KEY");

mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

} // namespace

class TestProfileFile : public QObject {
    Q_OBJECT
private slots:
    void readString_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");

        QTest::newRow("plain") << QByteArray("[Settings]\nAPI-KEY=sk-123\n") << "sk-123";
        QTest::newRow("missing key") << QByteArray("[Settings]\nOTHER=x\n") << "<default>";
        QTest::newRow("missing section") << QByteArray("[Other]\nAPI-KEY=x\n") << "<default>";
        QTest::newRow("key outside any section")
            << QByteArray("API-KEY=x\n[Settings]\n") << "<default>";
        QTest::newRow("key of the next section")
            << QByteArray("[Settings]\nA=1\n[Other]\nAPI-KEY=x\n") << "<default>";
        QTest::newRow("empty file") << QByteArray() << "<default>";
        QTest::newRow("empty value") << QByteArray("[Settings]\nAPI-KEY=\n") << "";
        QTest::newRow("line without equals sign")
            << QByteArray("[Settings]\nAPI-KEY\n") << "<default>";
        QTest::newRow("comment is no key") << QByteArray("[Settings]\n;API-KEY=x\n") << "<default>";
        QTest::newRow("names without regard to case")
            << QByteArray("[sEtTiNgS]\napi-key=x\n") << "x";
        QTest::newRow("blanks around names and value")
            << QByteArray("  [ Settings ]  \n  API-KEY \t=  sk-123 \t \n") << "sk-123";
        QTest::newRow("double quotes") << QByteArray("[Settings]\nAPI-KEY= \" sk \" \n") << " sk ";
        QTest::newRow("single quotes") << QByteArray("[Settings]\nAPI-KEY='sk'\n") << "sk";
        QTest::newRow("only one pair of quotes")
            << QByteArray("[Settings]\nAPI-KEY=\"\"sk\"\"\n") << "\"sk\"";
        QTest::newRow("unmatched quotes stay")
            << QByteArray("[Settings]\nAPI-KEY=\"sk'\n") << "\"sk'";
        QTest::newRow("lone quote stays") << QByteArray("[Settings]\nAPI-KEY=\"\n") << "\"";
        QTest::newRow("equals sign in value") << QByteArray("[Settings]\nAPI-KEY=a=b\n") << "a=b";
        QTest::newRow("first of two keys")
            << QByteArray("[Settings]\nAPI-KEY=first\nAPI-KEY=second\n") << "first";
        QTest::newRow("CRLF line ends") << QByteArray("[Settings]\r\nAPI-KEY=x\r\n") << "x";
        QTest::newRow("byte order mark")
            << QByteArray("\xEF\xBB\xBF[Settings]\nAPI-KEY=x\n") << "x";
        QTest::newRow("UTF-8") << QByteArray("[Settings]\nAPI-KEY=Schl\xC3\xBCssel\n")
                               << QString::fromUtf8("Schl\xC3\xBCssel");
        QTest::newRow("no final line end") << QByteArray("[Settings]\nAPI-KEY=x") << "x";

        const QByteArray a255(255, 'a');
        QTest::newRow("255 characters stay")
            << QByteArray("[Settings]\nAPI-KEY=" + a255 + "\n") << QString::fromLatin1(a255);
        QTest::newRow("longer value cut to 255")
            << QByteArray("[Settings]\nAPI-KEY=" + QByteArray(300, 'a') + "\n")
            << QString::fromLatin1(a255);
        QTest::newRow("cut after removing quotes")
            << QByteArray("[Settings]\nAPI-KEY=\"" + a255 + "\"\n") << QString::fromLatin1(a255);
        // Characters count, not bytes: 255 umlauts are 510 bytes.
        const QByteArray u255 = QByteArray("\xC3\xBC").repeated(255);
        QTest::newRow("255 umlauts stay")
            << QByteArray("[Settings]\nAPI-KEY=" + u255 + "\n") << QString::fromUtf8(u255);
        QTest::newRow("256 umlauts cut to 255")
            << QByteArray("[Settings]\nAPI-KEY=" + u255 + "\xC3\xBC\n") << QString::fromUtf8(u255);
        // U+1F600 is a surrogate pair; the cut must not keep half of it.
        QTest::newRow("cut does not split a surrogate pair")
            << QByteArray("[Settings]\nAPI-KEY=" + QByteArray(254, 'a') + "\xF0\x9F\x98\x80\n")
            << QString::fromLatin1(QByteArray(254, 'a'));
    }

    void readString() {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("pref.ini");
        QVERIFY(writeFile(path, content));
        QCOMPARE(ProfileFile::ReadString(path, Section, Key, QStringLiteral("<default>")),
                 expected);
    }

    void readStringMissingFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("pref.ini");
        QCOMPARE(ProfileFile::ReadString(path, Section, Key), QString());
        QCOMPARE(ProfileFile::ReadString(path, Section, Key, QStringLiteral("d")),
                 QStringLiteral("d"));
        QVERIFY(!QFileInfo::exists(path));
    }

    void writeString_data() {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("readBack");

        QTest::newRow("new file") << false << QByteArray() << "sk-1"
                                  << QByteArray("[Settings]\nAPI-KEY=sk-1\n") << "sk-1";
        QTest::newRow("empty file")
            << true << QByteArray() << "sk-1" << QByteArray("[Settings]\nAPI-KEY=sk-1\n") << "sk-1";
        QTest::newRow("replace keeps every other line")
            << true
            << QByteArray("; comment\n[Other]\n x = 1 \n\n[Settings]\nFOO = bar\r\nAPI-KEY=old\n"
                          "Z=1\n[Last]\ny=\"2\"")
            << "sk-1"
            << QByteArray("; comment\n[Other]\n x = 1 \n\n[Settings]\nFOO = bar\r\nAPI-KEY=sk-1\n"
                          "Z=1\n[Last]\ny=\"2\"")
            << "sk-1";
        QTest::newRow("replace keeps the key's spelling")
            << true << QByteArray("[settings]\n  api-key = old  \n[Other]\n") << "sk-1"
            << QByteArray("[settings]\napi-key=sk-1\n[Other]\n") << "sk-1";
        QTest::newRow("key added at the end of its section")
            << true << QByteArray("[Settings]\nFOO=1\n\n[Other]\nx=1\n") << "sk-1"
            << QByteArray("[Settings]\nFOO=1\nAPI-KEY=sk-1\n\n[Other]\nx=1\n") << "sk-1";
        QTest::newRow("key added to a last line without line end")
            << true << QByteArray("[Settings]\nFOO=1") << "sk-1"
            << QByteArray("[Settings]\nFOO=1\nAPI-KEY=sk-1\n") << "sk-1";
        QTest::newRow("section appended")
            << true << QByteArray("[Other]\nx=1\n") << "sk-1"
            << QByteArray("[Other]\nx=1\n\n[Settings]\nAPI-KEY=sk-1\n") << "sk-1";
        QTest::newRow("section appended after a last line without line end")
            << true << QByteArray("[Other]\nx=1") << "sk-1"
            << QByteArray("[Other]\nx=1\n\n[Settings]\nAPI-KEY=sk-1\n") << "sk-1";
        QTest::newRow("CRLF file gets CRLF lines")
            << true << QByteArray("[Other]\r\nx=1\r\n") << "sk-1"
            << QByteArray("[Other]\r\nx=1\r\n\r\n[Settings]\r\nAPI-KEY=sk-1\r\n") << "sk-1";
        QTest::newRow("byte order mark kept")
            << true << QByteArray("\xEF\xBB\xBF[Settings]\nAPI-KEY=old\n") << "sk-1"
            << QByteArray("\xEF\xBB\xBF[Settings]\nAPI-KEY=sk-1\n") << "sk-1";
        QTest::newRow("blanks written as typed, read back without")
            << false << QByteArray() << "  sk-1 " << QByteArray("[Settings]\nAPI-KEY=  sk-1 \n")
            << "sk-1";
        QTest::newRow("long value written whole, read back cut")
            << false << QByteArray() << QString(300, QLatin1Char('k'))
            << QByteArray("[Settings]\nAPI-KEY=" + QByteArray(300, 'k') + "\n")
            << QString(255, QLatin1Char('k'));
        QTest::newRow("UTF-8") << false << QByteArray() << QString::fromUtf8("Schl\xC3\xBCssel")
                               << QByteArray("[Settings]\nAPI-KEY=Schl\xC3\xBCssel\n")
                               << QString::fromUtf8("Schl\xC3\xBCssel");
    }

    void writeString() {
        QFETCH(bool, exists);
        QFETCH(QByteArray, before);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);
        QFETCH(QString, readBack);
        QTemporaryDir dir;
        const QString path = dir.filePath("pref.ini");
        if (exists)
            QVERIFY(writeFile(path, before));

        int code = -1;
        QVERIFY(ProfileFile::WriteString(path, Section, Key, value, &code));
        QCOMPARE(code, 0);
        QCOMPARE(readFile(path, "<unreadable>"), after);
        QCOMPARE(ProfileFile::ReadString(path, Section, Key), readBack);
        // No temporary file is left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"pref.ini"});
    }

    void newFileIsOwnerOnly() {
        QTemporaryDir dir;
        const QString path = dir.filePath("pref.ini");
        const mode_t oldMask = ::umask(0);
        const bool written = ProfileFile::WriteString(path, Section, Key, QStringLiteral("sk"));
        ::umask(oldMask);
        QVERIFY(written);
        QCOMPARE(modeOf(path), mode_t(0600));
    }

    void existingFileKeepsItsMode() {
        QTemporaryDir dir;
        const QString path = dir.filePath("pref.ini");
        QVERIFY(writeFile(path, "[Settings]\nAPI-KEY=old\n"));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        QVERIFY(ProfileFile::WriteString(path, Section, Key, QStringLiteral("sk")));
        QCOMPARE(modeOf(path), mode_t(0644));
        QCOMPARE(ProfileFile::ReadString(path, Section, Key), QStringLiteral("sk"));
    }

    void missingFoldersAreCreatedOwnerOnly() {
        QTemporaryDir dir;
        const QString path = dir.filePath("a/b/pref.ini");
        QVERIFY(ProfileFile::WriteString(path, Section, Key, QStringLiteral("sk")));
        QCOMPARE(ProfileFile::ReadString(path, Section, Key), QStringLiteral("sk"));
        QCOMPARE(modeOf(dir.filePath("a")), mode_t(0700));
        QCOMPARE(modeOf(dir.filePath("a/b")), mode_t(0700));
    }

    void ownerOnlyAccessNarrowsAnExistingFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("pref.ini");
        QVERIFY(writeFile(path, "[Settings]\nAPI-KEY=old\n"));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        QVERIFY(ProfileFile::WriteString(path, Section, Key, QStringLiteral("sk"), nullptr,
                                         ProfileFile::Access::OwnerOnly));
        QCOMPARE(modeOf(path), mode_t(0600));
        QCOMPARE(ProfileFile::ReadString(path, Section, Key), QStringLiteral("sk"));
    }

    void symbolicLinkIsReplacedNotWrittenThrough() {
        QTemporaryDir dir;
        const QString target = dir.filePath("real.ini");
        const QString link = dir.filePath("pref.ini");
        QVERIFY(writeFile(target, "[Other]\nx=1\n"));
        QVERIFY(QFile::link(target, link));
        QVERIFY(ProfileFile::WriteString(link, Section, Key, QStringLiteral("sk")));
        // The link's target is untouched; the name now holds a file of its
        // own with the target's entries and the new one.
        QCOMPARE(readFile(target, "<unreadable>"), QByteArray("[Other]\nx=1\n"));
        QVERIFY(!QFileInfo(link).isSymLink());
        QCOMPARE(readFile(link, "<unreadable>"),
                 QByteArray("[Other]\nx=1\n\n[Settings]\nAPI-KEY=sk\n"));
        // A dangling link creates nothing at its target either.
        const QString nowhere = dir.filePath("nowhere.ini");
        const QString dangling = dir.filePath("dangling.ini");
        QVERIFY(QFile::link(nowhere, dangling));
        QVERIFY(ProfileFile::WriteString(dangling, Section, Key, QStringLiteral("sk")));
        QVERIFY(!QFileInfo::exists(nowhere));
        QCOMPARE(readFile(dangling, "<unreadable>"), QByteArray("[Settings]\nAPI-KEY=sk\n"));
    }

    void readOnlyFolderFailsWithAccessDenied() {
        if (::geteuid() == 0)
            QSKIP("root ignores file permissions");
        QTemporaryDir dir;
        const QString folder = dir.filePath("locked");
        QVERIFY(QDir().mkdir(folder));
        const QString path = folder + "/pref.ini";
        QVERIFY(writeFile(path, "[Settings]\nAPI-KEY=old\n"));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
        int code = 0;
        const bool written = ProfileFile::WriteString(path, Section, Key, "sk", &code);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        QVERIFY(!written);
        QCOMPARE(code, EACCES);
        QCOMPARE(readFile(path, "<unreadable>"), QByteArray("[Settings]\nAPI-KEY=old\n"));
    }

    void folderThatIsAFileFails() {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("file"), "x"));
        int code = 0;
        QVERIFY(
            !ProfileFile::WriteString(dir.filePath("file/pref.ini"), Section, Key, "sk", &code));
        QCOMPARE(code, ENOTDIR);
    }

    void lineBreaksAreRefused_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("LF in value") << Section << Key << "sk\n[Other]\nx=1";
        QTest::newRow("CR in value") << Section << Key << "sk\rEXTRA=1";
        QTest::newRow("LF in key") << Section << "A\nB"
                                   << "sk";
        QTest::newRow("LF in section") << "Settings]\n[X" << Key << "sk";
    }

    void lineBreaksAreRefused() {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QTemporaryDir dir;
        const QString path = dir.filePath("pref.ini");
        const QByteArray before("[Settings]\nAPI-KEY=old\n");
        QVERIFY(writeFile(path, before));
        int code = 0;
        QVERIFY(!ProfileFile::WriteString(path, section, key, value, &code));
        QCOMPARE(code, EINVAL);
        QCOMPARE(readFile(path, "<unreadable>"), before);
    }

    void prefPathPortableOrXdg() {
        EnvGuard config("XDG_CONFIG_HOME");
        QTemporaryDir exeDir;
        QTemporaryDir configHome;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));

        const QString xdgPref = configHome.path() + "/sprechwerk/pref.ini";
        QCOMPARE(Settings::PrefPath(exeDir.path()), xdgPref);

        // Writing there creates the program's folder, owner-only.
        QVERIFY(ProfileFile::WriteString(xdgPref, Section, Key, QStringLiteral("sk")));
        QCOMPARE(modeOf(configHome.path() + "/sprechwerk"), mode_t(0700));

        // A pref.ini beside the executable wins.
        QVERIFY(writeFile(exeDir.filePath("pref.ini"), ""));
        QCOMPARE(Settings::PrefPath(exeDir.path()), exeDir.filePath("pref.ini"));
        QCOMPARE(Settings::PrefPath(exeDir.path() + "/"), exeDir.filePath("pref.ini"));
    }

    void xdgBaseFolders_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("taken");
        QTest::newRow("absolute") << QByteArray("/srv/xdg") << true;
        QTest::newRow("unset") << QByteArray() << false;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("relative is ignored") << QByteArray("xdg/here") << false;
    }

    void xdgBaseFolders() {
        QFETCH(QByteArray, value);
        QFETCH(bool, taken);
        EnvGuard config("XDG_CONFIG_HOME");
        EnvGuard data("XDG_DATA_HOME");
        EnvGuard home("HOME");
        qputenv("HOME", "/home/tester");
        if (value.isNull()) {
            qunsetenv("XDG_CONFIG_HOME");
            qunsetenv("XDG_DATA_HOME");
        } else {
            qputenv("XDG_CONFIG_HOME", value);
            qputenv("XDG_DATA_HOME", value);
        }
        QCOMPARE(Settings::ConfigHome(),
                 taken ? QString::fromLatin1(value) : QStringLiteral("/home/tester/.config"));
        QCOMPARE(Settings::DataHome(),
                 taken ? QString::fromLatin1(value) : QStringLiteral("/home/tester/.local/share"));
    }

    // A pref.ini that is no regular file (a pipe, a folder) is skipped with
    // one line on standard error instead of holding up the start: reading a
    // pipe without a writer would wait for one for ever.
    void aPrefIniThatIsNoFileIsSkipped_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("said");
        QTest::newRow("pipe") << "pipe"
                              << "eine Pipe (FIFO)";
        QTest::newRow("folder") << "folder"
                                << "ein Ordner";
    }

    void aPrefIniThatIsNoFileIsSkipped() {
        QFETCH(QString, kind);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pref.ini"));
        if (kind == QLatin1String("pipe"))
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        else
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("pref.ini")));

        // Standard error into a file for the time of the calls.
        QTemporaryFile captured;
        QVERIFY(captured.open());
        std::fflush(stderr);
        const int saved = ::dup(2);
        QVERIFY(::dup2(captured.handle(), 2) >= 0);
        QElapsedTimer clock;
        clock.start();
        std::atomic<bool> done{false};
        QString first;
        QString second;
        int code = 0;
        bool written = true;
        std::thread reader([&] {
            first = ProfileFile::ReadString(path, Section, Key, QStringLiteral("<default>"));
            second = ProfileFile::ReadString(path, Section, QStringLiteral("MODEL"), QString());
            written = ProfileFile::WriteString(path, Section, Key, QStringLiteral("sk"), &code);
            done = true;
        });
        while (!done && clock.elapsed() < 5000)
            QThread::msleep(10);
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        // A reader stuck on the pipe is let go (a writer that opens and
        // closes again) before the test fails.
        while (!done) {
            const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
            QThread::msleep(10);
        }
        reader.join();
        QVERIFY2(clock.elapsed() < 5000, "reading pref.ini waited");
        QCOMPARE(first, QStringLiteral("<default>"));
        QCOMPARE(second, QString());
        QVERIFY(!written);
        QCOMPARE(code, kind == QLatin1String("pipe") ? EINVAL : EISDIR);
        // Still the pipe or folder it was.
        QFileInfo info(path);
        QVERIFY(kind == QLatin1String("pipe") ? !info.isFile() && info.exists() : info.isDir());

        captured.seek(0);
        const QString err = QString::fromUtf8(captured.readAll());
        QCOMPARE(err.count(u'\n'), 1);
        QCOMPARE(err, QStringLiteral("Sprechwerk: %1 ist keine gewöhnliche Datei (sondern %2) und "
                                     "wird übergangen.\n")
                          .arg(path, said));
    }
};

QTEST_GUILESS_MAIN(TestProfileFile)
#include "tst_profilefile.moc"
