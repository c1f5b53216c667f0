#include "WindowControls.h"
#include "app/WelcomeText.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"
#include "app/ui/SetUp.h"
#include "controls/ui/CReportCtrl.h"
#include "document/ui/RichEditor.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <csignal>
#include <sys/stat.h>

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void init() {
        DialogSeam::Reset();
        DialogSeam::SetAnswering(true);
        qputenv("XDG_DATA_HOME", QByteArray("/nonexistent/data"));
    }

    void welcomeTextAndTitle() {
        CTalvoraDlg dlg;
        dlg.OnInitDialog();
        const QString text = ui(dlg).richEdit()->GetText();
        QCOMPARE(text, WelcomeText::Text());
        const QStringList lines = text.split(u'\n');
        QCOMPARE(lines.size(), 29); // 28 lines, each ended by a line feed
        // One name everywhere: the window's, the welcome's, the help menu's.
        QCOMPARE(lines[0], QStringLiteral("Willkommen zu Sprechwerk!"));
        QCOMPARE(lines[4], QStringLiteral("   Geben Sie den Titel im 'Titel Edit'-Feld ein und "
                                          "drücken Sie Enter."));
        QCOMPARE(lines[27], QStringLiteral("   Stellen Sie sicher, dass Ihre API-Schlüssel korrekt "
                                           "eingegeben sind."));
        QVERIFY(lines[28].isEmpty());
        // The program's name, once and without a line break, stays until a
        // document is read or written (the desktop then adds the name after
        // the document's); the start-up itself is no change of the text.
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Sprechwerk"));
        QCOMPARE(DialogSeam::ApplicationTitle(), QStringLiteral("Sprechwerk"));
        QCOMPARE(ui(dlg).okButton()->text(), QStringLiteral("OK"));
        const RichText formatted = ui(dlg).richEdit()->GetRichText();
        QCOMPARE(formatted.runs().size(), size_t(1));
        QCOMPARE(formatted.runs()[0].format.sizeTwips, 240);
    }

    // Started from its build folder, as this test is, the window leaves the
    // user's handler of RTF files as it is and writes no desktop entry that
    // would start a program which goes with the folder.
    void aStartFromTheBuildFolderLeavesTheFileAssociationAlone() {
        QTemporaryDir data;
        QTemporaryDir config;
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        const QByteArray users = "[Default Applications]\ntext/rtf=libreoffice-writer.desktop;\n";
        QFile list(config.filePath(QStringLiteral("mimeapps.list")));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write(users);
        list.close();
        {
            CTalvoraDlg dlg;
            dlg.OnInitDialog();
        }
        QVERIFY(list.open(QIODevice::ReadOnly));
        QCOMPARE(list.readAll(), users);
        QVERIFY(QDir(data.path()).isEmpty());
        qputenv("XDG_CONFIG_HOME", configHome);
    }

    void listColumnsAndImages() {
        CTalvoraDlg dlg;
        dlg.OnInitDialog();
        CReportCtrl* list = ui(dlg).sectionList();
        const QStringList headings{"Check", "Index", "Titel", "Voice", "Speed"};
        QCOMPARE(list->columnCount(), 5);
        for (int c = 0; c < 5; ++c)
            QCOMPARE(list->headerItem()->text(c), headings[c]);
        // The widths fit the list (tst_desktophabits checks them).
        QCOMPARE(dlg.DefaultColumnWidths().size(), 5);
        for (int c = 0; c < 5; ++c)
            QCOMPARE(list->header()->sectionSize(c), dlg.DefaultColumnWidths()[c]);
        QCOMPARE(dlg.ListImages().size(), 3);
        QVERIFY(!dlg.ListImages()[0].pixmap(16, 16).isNull());
        QVERIFY(!dlg.ListImages()[1].pixmap(16, 16).isNull());
        QVERIFY(!dlg.ListImages()[2].pixmap(16, 16).isNull());
        QVERIFY(!dlg.windowIcon().pixmap(32, 32).isNull());
        QVERIFY(!ui(dlg).setupButton()->icon().isNull());
    }

    void firstStartAsksForTheKeyBeforeTheWindowShows_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("key entered") << true;
        QTest::newRow("dialog cancelled") << false;
    }

    void firstStartAsksForTheKeyBeforeTheWindowShows() {
        QFETCH(bool, confirm);
        const QByteArray envKey = qgetenv("OPENAI_API_KEY");
        const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
        qunsetenv("OPENAI_API_KEY");
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());

        CTalvoraDlg dlg;
        bool windowShownWhenAsked = true;
        QString caption;
        DialogSeam::AnswerDialog([&](QDialog* dialog) {
            windowShownWhenAsked = dlg.isVisible();
            caption = dialog->windowTitle();
            if (!confirm)
                return int(QDialog::Rejected);
            auto* setUp = static_cast<SetUp*>(dialog);
            dialog->show();
            setUp->m_apiKeyEdit->setText(QStringLiteral("  sk-neu "));
            setUp->OnBnClickedOk();
            return dialog->result();
        });
        dlg.OnInitDialog();
        dlg.show();
        QVERIFY(!windowShownWhenAsked);
        QCOMPARE(caption, QStringLiteral("Einstellungen"));
        const QString pref = config.filePath(QStringLiteral("sprechwerk/pref.ini"));
        if (confirm) {
            QCOMPARE(dlg.ApiKey(), QStringLiteral("sk-neu"));
            QFile file(pref);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray content = file.readAll();
            QVERIFY(content.contains("[Settings]"));
            QVERIFY(content.contains("API-KEY=  sk-neu "));
        } else {
            QVERIFY(dlg.ApiKey().isEmpty());
            QVERIFY(!QFile::exists(pref));
        }
        QVERIFY(dlg.isVisible());
        qputenv("OPENAI_API_KEY", envKey);
        qputenv("XDG_CONFIG_HOME", configHome);
    }

    void aboutBoxFromTheHelpMenuAndF1() {
        CTalvoraDlg dlg;
        dlg.OnInitDialog();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        auto* about = dlg.findChild<QAction*>(QStringLiteral("aboutAction"));
        QVERIFY(about);
        QCOMPARE(about->text(), QStringLiteral("&Informationen zu Sprechwerk..."));
        QString shownText;
        DialogSeam::AnswerDialog([&shownText](QDialog* box) {
            shownText =
                box->findChild<QWidget*>(QStringLiteral("aboutText"))->property("text").toString();
            return int(QDialog::Accepted);
        });
        about->trigger();
        QVERIFY(shownText.contains(QStringLiteral("Sprechwerk")));
        QVERIFY(shownText.contains(QStringLiteral("1.0.0.2")));
        DialogSeam::AnswerDialog([](QDialog*) { return int(QDialog::Accepted); });
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        QTest::keyClick(&dlg, Qt::Key_F1);
        QCOMPARE(DialogSeam::PendingAnswers(), 0);
    }

    // A pref.ini that is no regular file (a pipe, which nobody writes) is
    // skipped with one line on standard error; the program starts and ends
    // on a signal as always.
    void aPrefIniThatIsAPipeDoesNotHoldUpTheStart() {
        QTemporaryDir config;
        QVERIFY(QDir(config.path()).mkdir(QStringLiteral("sprechwerk")));
        const QString pref = config.filePath(QStringLiteral("sprechwerk/pref.ini"));
        QVERIFY(::mkfifo(QFile::encodeName(pref).constData(), 0600) == 0);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("OPENAI_API_KEY"), QStringLiteral("sk-test"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(SPRECHWERK_PROGRAM), {});
        QVERIFY(program.waitForStarted());
        QByteArray err;
        QElapsedTimer clock;
        clock.start();
        while (!err.contains('\n') && clock.elapsed() < 20000) {
            program.waitForReadyRead(100);
            err += program.readAllStandardError();
        }
        QTest::qWait(1000); // the start goes on
        ::kill(pid_t(program.processId()), SIGTERM);
        const bool ended = program.waitForFinished(10000);
        if (!ended) {
            program.kill();
            program.waitForFinished();
        }
        QVERIFY2(ended, "the start waits for a writer of the pipe");
        QCOMPARE(program.exitCode(), 0);
        err += program.readAllStandardError();
        const QStringList lines = QString::fromUtf8(err)
                                      .split(u'\n', Qt::SkipEmptyParts)
                                      .filter(QStringLiteral("pref.ini"));
        QCOMPARE(lines, QStringList{QStringLiteral("Sprechwerk: %1 ist keine gewöhnliche Datei "
                                                   "(sondern eine Pipe (FIFO)) und wird "
                                                   "übergangen.")
                                        .arg(pref)});
        QVERIFY(!QFileInfo(pref).isFile()); // still the pipe
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
