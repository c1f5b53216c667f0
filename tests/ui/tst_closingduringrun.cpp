// Closing the window during a paid run throws no paid work away without a
// question: "Abbrechen", the close box and Ctrl+Q ask once whether to drop
// the requests under way, wait for them and then close, or go on. Idle, the
// window closes at once; Escape never closes it.
#include "EnvGuard.h"
#include "Markup.h"
#include "ShownMessages.h"
#include "TestFiles.h"
#include "TtsTestServer.h"
#include "WindowControls.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"
#include "controls/ui/CReportCtrl.h"
#include "document/ui/RichEditor.h"
#include "settings/ProfileFile.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestClosingDuringRun : public QObject {
    Q_OBJECT

    std::unique_ptr<TtsTestServer> server;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<EnvGuard> config;
    std::unique_ptr<CTalvoraDlg> dlg;
    int before = 0;

    QStringList mp3Files() const {
        return QDir(dir->path()).entryList({QStringLiteral("*.mp3")}, QDir::Files);
    }
    int requests() const { return static_cast<int>(server->requests().size()) - before; }

    // Five ticked sections, two requests at a time, each answered after
    // 1.5 s: the run is under way with two requests out.
    void startRun() {
        ui(*dlg).richEdit()->SetRichText(
            markup("**A** eins\n**B** zwei\n**C** drei\n**D** vier\n**E** fünf"));
        dlg->RebuildSections();
        // Nothing unsaved: closing asks about the run alone.
        QVERIFY(dlg->SaveDocument(dir->filePath(QStringLiteral("Buch.rtf"))));
        for (int row = 0; row < 5; ++row)
            ui(*dlg).sectionList()->SetCheck(row, true);
        before = static_cast<int>(server->requests().size());
        QTest::mouseClick(ui(*dlg).okButton(), Qt::LeftButton);
        QVERIFY(dlg->IsConverting());
        QTRY_COMPARE(requests(), 2);
    }

    void close(const QString& how) {
        if (how == "Abbrechen")
            QTest::mouseClick(ui(*dlg).cancelButton(), Qt::LeftButton);
        else if (how == "close box")
            dlg->close();
        else if (how == "Ctrl+Q")
            QTest::keyClick(dlg.get(), Qt::Key_Q, Qt::ControlModifier);
    }

private slots:
    void initTestCase() {
        qputenv("SSL_CERT_FILE", TtsTestServer::caFile().toLocal8Bit());
        qputenv("XDG_DATA_HOME", QByteArray("/nonexistent/data"));
        server = std::make_unique<TtsTestServer>();
        QVERIFY2(server->start(), qPrintable(server->errorString()));
    }

    void init() {
        DialogSeam::Reset();
        DialogSeam::SetAnswering(true);
        dir = std::make_unique<QTemporaryDir>();
        config = std::make_unique<EnvGuard>(
            "XDG_CONFIG_HOME", QFile::encodeName(dir->filePath(QStringLiteral("config"))));
        QVERIFY(
            ProfileFile::WriteString(dir->filePath(QStringLiteral("config/sprechwerk/pref.ini")),
                                     "Settings", "PARALLEL", "2"));
        dlg = std::make_unique<CTalvoraDlg>();
        dlg->OnInitDialog();
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        dlg->SetApiKey(QStringLiteral("sk-test"));
        dlg->SetBaseUrl(server->baseUrl(QStringLiteral("delay1500")));
    }

    void cleanup() {
        dlg.reset();
        QCOMPARE(DialogSeam::PendingAnswers(), 0);
        config.reset();
        dir.reset();
    }

    void closingDuringARunAsksOnce_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::newRow("Abbrechen, drop them") << "Abbrechen" << QMessageBox::Yes;
        QTest::newRow("close box, wait for them") << "close box" << QMessageBox::No;
        QTest::newRow("Ctrl+Q, go on") << "Ctrl+Q" << QMessageBox::Cancel;
    }

    void closingDuringARunAsksOnce() {
        QFETCH(QString, how);
        QFETCH(QMessageBox::StandardButton, answer);
        startRun();
        DialogSeam::AnswerMessage(answer);
        close(how);
        QCOMPARE(DialogSeam::PendingAnswers(), 0);
        const QStringList asked = ShownMessages();
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].startsWith(QStringLiteral(
                     "Eine Umwandlung läuft: beenden und 2 laufende Anfragen verwerfen?\n"
                     "Was schon gesendet ist, ist bezahlt")),
                 qPrintable(asked[0]));
        QVERIFY(asked[0].contains(QStringLiteral("„Nein“ wartet")));

        if (answer == QMessageBox::Yes) {
            // Ended at once: the requests under way are dropped, no file
            // is left half written, nothing more goes out.
            QVERIFY(!dlg->isVisible());
            QVERIFY(!dlg->IsConverting());
            QCOMPARE(mp3Files(), QStringList());
            QCOMPARE(requests(), 2);
        } else if (answer == QMessageBox::No) {
            // The window waits for the two under way, begins no third,
            // keeps their files and then closes; a further close asks
            // nothing.
            QVERIFY(dlg->isVisible());
            QVERIFY(dlg->IsConverting());
            close(how);
            QCOMPARE(ShownMessages().size(), 1);
            QTRY_VERIFY_WITH_TIMEOUT(!dlg->isVisible(), 15000);
            QVERIFY(!dlg->IsConverting());
            QCOMPARE(dlg->result(), int(QDialog::Rejected));
            QCOMPARE(mp3Files(), (QStringList{QStringLiteral("Buch[1]_A.mp3"),
                                              QStringLiteral("Buch[2]_B.mp3")}));
            QCOMPARE(requests(), 2);
        } else {
            // The run goes on to its end with the window open.
            QVERIFY(dlg->isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsConverting(), 20000);
            QVERIFY(dlg->isVisible());
            QCOMPARE(mp3Files().size(), 5);
            QCOMPARE(requests(), 5);
        }
    }

    // Escape during a run is no way to close: nothing is asked, the run
    // goes on.
    void escapeDuringARunChangesNothing() {
        startRun();
        QTest::keyClick(ui(*dlg).richEdit(), Qt::Key_Escape);
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
        QVERIFY(ShownMessages().isEmpty());
        QVERIFY(dlg->isVisible());
        QVERIFY(dlg->IsConverting());
        QTest::mouseClick(ui(*dlg).okButton(), Qt::LeftButton); // "Stopp"
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsConverting(), 10000);
    }

    // Without a run "Abbrechen" ends the program at once, as always.
    void idleTheWindowClosesAtOnce() {
        QTest::mouseClick(ui(*dlg).cancelButton(), Qt::LeftButton);
        QVERIFY(!dlg->isVisible());
        QVERIFY(ShownMessages().isEmpty());
    }
};

QTEST_MAIN(TestClosingDuringRun)
#include "tst_closingduringrun.moc"
