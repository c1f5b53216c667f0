#include "EnvGuard.h"
#include "TestFiles.h"
#include "app/FileAssociation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QByteArray OurDefaults =
    "text/rtf=sprechwerk.desktop;\napplication/rtf=sprechwerk.desktop;\n";
const QByteArray InstalledDefaults = "text/rtf=de.sprechwerk.Sprechwerk.desktop;\n"
                                     "application/rtf=de.sprechwerk.Sprechwerk.desktop;\n";
const QByteArray Svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";

} // namespace

// Every test runs with XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_DATA_DIRS in
// fresh folders, so that a package installed on the machine plays no part.
class TestFileAssociation : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<QTemporaryDir> m_system;
    std::unique_ptr<EnvGuard> m_dataHome;
    std::unique_ptr<EnvGuard> m_configHome;
    std::unique_ptr<EnvGuard> m_dataDirs;
    std::unique_ptr<QTemporaryDir> m_homeDir;
    std::unique_ptr<EnvGuard> m_home;

    // Where the user keeps programs of their own.
    QString home() const { return m_homeDir->path(); }

    // An installed entry in the second folder of $XDG_DATA_DIRS.
    QString installEntry(const QString& program = QStringLiteral("sprechwerk")) const {
        const QString path =
            m_system->path() + "/share/applications/de.sprechwerk.Sprechwerk.desktop";
        return writeFile(path, "[Desktop Entry]\nType=Application\nName=Sprechwerk\nExec=" +
                                   program.toUtf8() + " %f\nMimeType=text/rtf;application/rtf;\n")
                   ? path
                   : QString();
    }

    QString desktopFile() const { return m_data->path() + "/applications/sprechwerk.desktop"; }
    QString mimeappsList() const { return m_config->path() + "/mimeapps.list"; }

private slots:
    void init() {
        m_data = std::make_unique<QTemporaryDir>();
        m_config = std::make_unique<QTemporaryDir>();
        m_dataHome = std::make_unique<EnvGuard>("XDG_DATA_HOME", QFile::encodeName(m_data->path()));
        m_configHome =
            std::make_unique<EnvGuard>("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
        m_system = std::make_unique<QTemporaryDir>();
        m_dataDirs = std::make_unique<EnvGuard>(
            "XDG_DATA_DIRS",
            QFile::encodeName(m_system->path() + "/local/share:" + m_system->path() + "/share"));
        m_homeDir = std::make_unique<QTemporaryDir>();
        m_home = std::make_unique<EnvGuard>("HOME", QFile::encodeName(m_homeDir->path()));
    }

    void cleanup() {
        m_dataHome.reset();
        m_configHome.reset();
        m_dataDirs.reset();
        m_home.reset();
        m_homeDir.reset();
        m_data.reset();
        m_config.reset();
        m_system.reset();
    }

    void writesDesktopEntryAndDefaults() {
        QVERIFY(FileAssociation::Register(QStringLiteral("/usr/bin/sprechwerk")));
        QCOMPARE(readFile(desktopFile(), "<unreadable>"),
                 QByteArray("[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=Sprechwerk\n"
                            "GenericName=Sprachausgabe\n"
                            "Comment=Text in gesprochene Sprache umwandeln\n"
                            "Exec=/usr/bin/sprechwerk %f\n"
                            "Icon=sprechwerk\n"
                            "MimeType=text/rtf;application/rtf;\n"
                            "Terminal=false\n"
                            "Categories=AudioVideo;Audio;Office;\n"));
        QCOMPARE(readFile(mimeappsList(), "<unreadable>"),
                 "[Default Applications]\n" + OurDefaults);
        // No icon was given, so none is written.
        QVERIFY(!QFileInfo::exists(m_data->path() + "/icons"));
    }

    // Our own entry replaces a link at its name; the user's shared
    // mimeapps.list, often a link into a dot-file folder, is followed.
    void linksAreReplacedForOurFilesAndFollowedForTheSharedList() {
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath("wichtig.txt");
        QVERIFY(writeFile(target, "bleibt"));
        QVERIFY(QDir().mkpath(m_data->path() + "/applications"));
        QVERIFY(QFile::link(target, desktopFile()));
        const QString dotfiles = elsewhere.filePath("mimeapps.list");
        QVERIFY(writeFile(dotfiles, "[Default Applications]\n"));
        QVERIFY(QFile::link(dotfiles, mimeappsList()));

        QVERIFY(FileAssociation::Register(QStringLiteral("/usr/bin/sprechwerk")));
        QCOMPARE(readFile(target), QByteArray("bleibt"));
        QVERIFY(!QFileInfo(desktopFile()).isSymLink());
        QVERIFY(readFile(desktopFile()).startsWith("[Desktop Entry]\n"));
        QVERIFY(QFileInfo(mimeappsList()).isSymLink());
        QCOMPARE(readFile(dotfiles), "[Default Applications]\n" + OurDefaults);
    }

    void writesIconWhenGiven() {
        QVERIFY(FileAssociation::Register(QStringLiteral("/usr/bin/sprechwerk"), Svg));
        QCOMPARE(readFile(m_data->path() + "/icons/hicolor/scalable/apps/sprechwerk.svg",
                          "<unreadable>"),
                 Svg);
        QCOMPARE(FileAssociation::DesktopId(), QStringLiteral("sprechwerk.desktop"));
    }

    // Once a package has installed its entry, the association names it and
    // the entry of an earlier start from the user's bin folder goes, with
    // its icon (as does one an earlier version wrote for a build folder).
    void installedEntryTakesOver() {
        const QString own = home() + "/.local/bin/sprechwerk";
        QVERIFY(FileAssociation::Register(own, Svg));
        const QString icon = m_data->path() + "/icons/hicolor/scalable/apps/sprechwerk.svg";
        QVERIFY(readFile(desktopFile()).contains("\nExec=" + own.toUtf8() + " %f\n"));
        QVERIFY(writeFile(mimeappsList(), readFile(mimeappsList()) +
                                              "[Added Associations]\ntext/plain=gedit.desktop;\n"));

        const QString installed = installEntry();
        QVERIFY(!installed.isEmpty());
        QCOMPARE(FileAssociation::InstalledEntry(), installed);
        QCOMPARE(FileAssociation::DesktopId(), QStringLiteral("de.sprechwerk.Sprechwerk.desktop"));
        QVERIFY(FileAssociation::Register(QStringLiteral("/usr/bin/sprechwerk"), Svg));
        QVERIFY(!QFileInfo::exists(desktopFile()));
        QVERIFY(!QFileInfo::exists(icon));
        QCOMPARE(readFile(mimeappsList(), "<unreadable>"),
                 "[Default Applications]\n" + InstalledDefaults +
                     "[Added Associations]\ntext/plain=gedit.desktop;\n");
        // And again: nothing left to remove is no failure.
        QVERIFY(FileAssociation::Register(QStringLiteral("/usr/bin/sprechwerk"), Svg));
        QCOMPARE(readFile(mimeappsList(), "<unreadable>"),
                 "[Default Applications]\n" + InstalledDefaults +
                     "[Added Associations]\ntext/plain=gedit.desktop;\n");
    }

    // A program started from a build folder (or any place it will not stay)
    // writes no entry and keeps its hands off the user's defaults, whatever
    // they name: an entry starting it would break once the folder is gone.
    void aBuildFolderLeavesTheAssociationAlone_data() {
        QTest::addColumn<bool>("installed");
        QTest::newRow("nothing installed") << false;
        QTest::newRow("package installed") << true;
    }

    void aBuildFolderLeavesTheAssociationAlone() {
        QFETCH(bool, installed);
        if (installed)
            QVERIFY(!installEntry().isEmpty());
        const QByteArray users = "[Default Applications]\ntext/rtf=libreoffice-writer.desktop;\n";
        QVERIFY(writeFile(mimeappsList(), users));
        // An entry an earlier version wrote for the build folder stays too.
        const QByteArray earlier = "[Desktop Entry]\nType=Application\nName=Sprechwerk\n"
                                   "Exec=/home/u/src/build/src/sprechwerk %f\n"
                                   "MimeType=text/rtf;application/rtf;\n";
        QVERIFY(writeFile(desktopFile(), earlier));
        for (const QString& path : {QStringLiteral("/home/u/src/build/src/sprechwerk"),
                                    QStringLiteral("/tmp/x/sprechwerk"),
                                    home() + "/src/sprechwerk/build/src/sprechwerk"}) {
            QVERIFY(FileAssociation::Register(path, Svg));
            QCOMPARE(readFile(mimeappsList()), users);
            QCOMPARE(readFile(desktopFile()), earlier);
            QVERIFY(!QFileInfo::exists(m_data->path() + "/icons"));
        }
    }

    void lastingPlaces_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<bool>("lasting");
        QTest::newRow("package") << "/usr/bin/sprechwerk" << true;
        QTest::newRow("by hand for all") << "/usr/local/bin/sprechwerk" << true;
        QTest::newRow("the user's ~/.local/bin") << "~/.local/bin/sprechwerk" << true;
        QTest::newRow("the user's ~/bin") << "~/bin/sprechwerk" << true;
        QTest::newRow("a way round into /usr/bin") << "/usr/lib/../bin/sprechwerk" << true;
        QTest::newRow("build folder") << "/home/u/src/build/src/sprechwerk" << false;
        QTest::newRow("build folder below ~/bin") << "~/bin/build/sprechwerk" << false;
        QTest::newRow("out of /usr/bin again") << "/usr/bin/../../tmp/sprechwerk" << false;
        QTest::newRow("temporary") << "/tmp/sprechwerk" << false;
        QTest::newRow("relative, in the current folder") << "sprechwerk" << false;
        QTest::newRow("none") << "" << false;
    }

    void lastingPlaces() {
        QFETCH(QString, executable);
        QFETCH(bool, lasting);
        executable.replace(u'~', home());
        QCOMPARE(FileAssociation::IsLastingPlace(executable), lasting);
    }

    void onlyOurOwnPerUserFilesAreRemoved() {
        QVERIFY(!installEntry().isEmpty());
        const QByteArray usersOwn = "[Desktop Entry]\nType=Application\nName=Mein Sprechwerk\n"
                                    "Exec=/opt/sw/sprechwerk --x %f\n";
        QVERIFY(writeFile(desktopFile(), usersOwn));
        const QString icon = m_data->path() + "/icons/hicolor/scalable/apps/sprechwerk.svg";
        QVERIFY(writeFile(icon, "<svg>mein eigenes</svg>"));
        QVERIFY(FileAssociation::Register(QStringLiteral("/usr/bin/sprechwerk"), Svg));
        QCOMPARE(readFile(desktopFile()), usersOwn);
        QCOMPARE(readFile(icon), QByteArray("<svg>mein eigenes</svg>"));
    }

    void execLine_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain path unquoted") << "/usr/bin/sprechwerk"
                                             << "/usr/bin/sprechwerk %f";
        QTest::newRow("blank") << "/opt/Sprech Werk/sprechwerk"
                               << "\"/opt/Sprech Werk/sprechwerk\" %f";
        // Exec quoting escapes the quote with a backslash, and the key file's
        // string escaping doubles that backslash.
        QTest::newRow("blank and quote") << "/home/u/My \"Apps\"/sprechwerk"
                                         << "\"/home/u/My \\\\\"Apps\\\\\"/sprechwerk\" %f";
        QTest::newRow("dollar and backtick") << "/opt/$x`y/sp"
                                             << "\"/opt/\\\\$x\\\\`y/sp\" %f";
        QTest::newRow("backslash") << "/opt/a\\b/sp"
                                   << "\"/opt/a\\\\\\\\b/sp\" %f";
        QTest::newRow("single quote") << "/opt/it's/sp"
                                      << "\"/opt/it's/sp\" %f";
        QTest::newRow("umlauts need no quotes") << "/opt/Größe/sp"
                                                << "/opt/Größe/sp %f";
        QTest::newRow("percent sign") << "/opt/100%/sp"
                                      << "/opt/100%%/sp %f";
        QTest::newRow("line break") << "/opt/a\nb/sp"
                                    << "\"/opt/a\\nb/sp\" %f";
        QTest::newRow("relative made absolute") << "bin/sp" << QDir::currentPath() + "/bin/sp %f";
    }

    void execLine() {
        QFETCH(QString, executable);
        QFETCH(QString, exec);
        QCOMPARE(FileAssociation::ExecLine(executable), exec);
    }

    void execLineInDesktopEntry() {
        const QString folder = home() + "/My \"Apps\"";
        QVERIFY(QDir().mkpath(folder));
        const EnvGuard quotedHome("HOME", QFile::encodeName(folder));
        QVERIFY(FileAssociation::Register(folder + "/bin/sprechwerk"));
        QVERIFY(readFile(desktopFile(), "<unreadable>")
                    .contains("\nExec=\"" + home().toUtf8() +
                              "/My \\\\\"Apps\\\\\"/bin/sprechwerk\" %f\n"));
    }

    void existingMimeappsList_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("other groups, entries and comments kept, other program replaced")
            << QByteArray("# mine\n"
                          "[Added Associations]\n"
                          "text/rtf=libreoffice-writer.desktop;\n"
                          "\n"
                          "[Default Applications]\n"
                          "# text/rtf=old.desktop;\n"
                          "text/html=firefox.desktop;\n"
                          "text/rtf=libreoffice-writer.desktop;abiword.desktop;\n"
                          "image/png=gimp.desktop;\n"
                          "\n"
                          "[Removed Associations]\n"
                          "application/rtf=wordpad.desktop;\n")
            << QByteArray("# mine\n"
                          "[Added Associations]\n"
                          "text/rtf=libreoffice-writer.desktop;\n"
                          "\n"
                          "[Default Applications]\n"
                          "# text/rtf=old.desktop;\n"
                          "text/html=firefox.desktop;\n"
                          "text/rtf=sprechwerk.desktop;\n"
                          "image/png=gimp.desktop;\n"
                          "application/rtf=sprechwerk.desktop;\n"
                          "\n"
                          "[Removed Associations]\n"
                          "application/rtf=wordpad.desktop;\n");
        QTest::newRow("both replaced in place")
            << QByteArray("[Default Applications]\napplication/rtf = a.desktop\n"
                          "text/plain=b.desktop;\ntext/rtf=a.desktop;\n")
            << QByteArray("[Default Applications]\napplication/rtf=sprechwerk.desktop;\n"
                          "text/plain=b.desktop;\ntext/rtf=sprechwerk.desktop;\n");
        QTest::newRow("group added after a last line without line end")
            << QByteArray("[Added Associations]\ntext/plain=gedit.desktop;")
            << QByteArray("[Added Associations]\ntext/plain=gedit.desktop;\n\n"
                          "[Default Applications]\n" +
                          OurDefaults);
        QTest::newRow("empty group filled")
            << QByteArray("[Default Applications]\n\n[Added Associations]\nx/y=z.desktop;\n")
            << QByteArray("[Default Applications]\n" + OurDefaults +
                          "\n[Added Associations]\nx/y=z.desktop;\n");
        QTest::newRow("already ours: unchanged")
            << QByteArray("[Default Applications]\n" + OurDefaults)
            << QByteArray("[Default Applications]\n" + OurDefaults);
        QTest::newRow("CRLF kept")
            << QByteArray("[Default Applications]\r\ntext/rtf=a.desktop;\r\n")
            << QByteArray("[Default Applications]\r\ntext/rtf=sprechwerk.desktop;\r\n"
                          "application/rtf=sprechwerk.desktop;\r\n");
    }

    void existingMimeappsList() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QVERIFY(writeFile(mimeappsList(), before));
        QVERIFY(FileAssociation::Register(QStringLiteral("/usr/bin/sprechwerk")));
        QCOMPARE(readFile(mimeappsList(), "<unreadable>"), after);
    }

    void xdgMimeAnswersSprechwerk_data() {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QByteArray>("desktopId");
        QTest::newRow("in the user's bin folder") << false << QByteArray("sprechwerk.desktop");
        QTest::newRow("installed") << true << QByteArray("de.sprechwerk.Sprechwerk.desktop");
    }

    void xdgMimeAnswersSprechwerk() {
        QFETCH(bool, installed);
        QFETCH(QByteArray, desktopId);
        const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
        if (xdgMime.isEmpty())
            QSKIP("xdg-mime is not installed");
        QVERIFY(writeFile(mimeappsList(), "[Default Applications]\ntext/rtf=other.desktop;\n"));
        // The launcher must be a real program for xdg-mime to accept the
        // entry: this test, as if the user had put it into ~/.local/bin.
        const QString program = home() + "/.local/bin/sprechwerk";
        QVERIFY(QDir().mkpath(home() + "/.local/bin"));
        QVERIFY(QFile::link(QCoreApplication::applicationFilePath(), program));
        if (installed)
            QVERIFY(!installEntry(program).isEmpty());
        QVERIFY(FileAssociation::Register(program));

        QTemporaryDir empty;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", m_data->path());
        env.insert("XDG_CONFIG_HOME", m_config->path());
        env.insert("HOME", empty.path());
        // Keep the machine's own associations and desktop out of the answer.
        env.insert("XDG_DATA_DIRS", qEnvironmentVariable("XDG_DATA_DIRS"));
        env.insert("XDG_CONFIG_DIRS", empty.path());
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID",
                                 "LXQT_SESSION_CONFIG", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
            env.remove(name);

        for (const QString& mimeType :
             {QStringLiteral("text/rtf"), QStringLiteral("application/rtf")}) {
            QProcess process;
            process.setProcessEnvironment(env);
            process.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), mimeType});
            QVERIFY(process.waitForFinished(60000));
            QCOMPARE(process.exitCode(), 0);
            QCOMPARE(process.readAllStandardOutput().trimmed(), desktopId);
        }
    }

    void unwritableFoldersFail() {
        // A file where a folder should be stops even root.
        QVERIFY(writeFile(m_data->path() + "/blocker", "x"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data->path() + "/blocker"));
        QVERIFY(!FileAssociation::Register(QStringLiteral("/usr/bin/sprechwerk")));
        // The defaults are still written.
        QCOMPARE(readFile(mimeappsList(), "<unreadable>"),
                 "[Default Applications]\n" + OurDefaults);

        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data->path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_data->path() + "/blocker"));
        QVERIFY(!FileAssociation::Register(QStringLiteral("/usr/bin/sprechwerk")));
        QVERIFY(QFileInfo::exists(desktopFile()));
    }

    void mimeappsListThatIsAFolderFails() {
        QVERIFY(QDir().mkpath(mimeappsList()));
        QVERIFY(!FileAssociation::Register(QStringLiteral("/usr/bin/sprechwerk")));
        QVERIFY(QFileInfo(mimeappsList()).isDir());
    }
};

QTEST_GUILESS_MAIN(TestFileAssociation)
#include "tst_fileassociation.moc"
