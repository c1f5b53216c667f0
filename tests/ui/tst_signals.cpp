#include "Markup.h"
#include "TestFiles.h"
#include "WindowControls.h"
#include "app/ui/CTalvoraApp.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"
#include "document/ui/RichEditor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

namespace {

// Whether the process has a handler of its own for signal (its SigCgt mask).
bool catches(qint64 pid, int signal) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (mask >> (signal - 1)) & 1u;
        }
    }
    return false;
}

CTalvoraDlg* shownWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<CTalvoraDlg*>(w); window && window->isVisible())
            return window;
    return nullptr;
}

} // namespace

class TestSignals : public QObject {
    Q_OBJECT

private slots:
    void init() {
        DialogSeam::Reset();
        DialogSeam::SetAnswering(true);
    }

    // The program ends on SIGTERM, SIGINT and SIGHUP (the audio library must
    // not take them), and exits normally.
    void theProgramEndsOnASignal_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void theProgramEndsOnASignal() {
        QFETCH(int, signal);
        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(SPRECHWERK_PROGRAM), {});
        QVERIFY(program.waitForStarted());
        // Set up once its own handler is in place.
        QTRY_VERIFY_WITH_TIMEOUT(catches(program.processId(), SIGTERM), 20000);
        ::kill(pid_t(program.processId()), signal);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    // With unsaved changes, a signal first writes the auto-save copy; the
    // document itself stays as it was saved.
    void unsavedChangesGoIntoTheAutoSaveCopy() {
        QTemporaryDir dir;
        const QString document = dir.filePath(QStringLiteral("Brief.rtf"));
        QVERIFY(writeFile(document, "{\\rtf1\\ansi {\\b Brief}\\par Inhalt\\par}"));
        bool typed = false;
        QTimer::singleShot(0, [&typed] {
            CTalvoraDlg* window = shownWindow();
            // The document comes in once the window runs.
            if (!window || !QTest::qWaitFor([window] { return !window->IsLoading(); }, 10000))
                return;
            ui(*window).richEdit()->setFocus();
            QTest::keyClicks(ui(*window).richEdit(), QStringLiteral("Nachtrag"));
            typed = window->HasUnsavedChanges();
            ::raise(SIGTERM);
        });
        // A test that fails must not hang.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] {
            if (CTalvoraDlg* window = shownWindow())
                window->done(QDialog::Rejected);
        });
        watchdog.start(20000);
        QCOMPARE(theApp.InitInstance({QStringLiteral("sprechwerk"), document}), 0);
        QVERIFY(watchdog.isActive());
        QVERIFY(typed);
        QVERIFY(readFile(dir.filePath(QStringLiteral("Brief_autosave.rtf"))).contains("Nachtrag"));
        QVERIFY(!readFile(document).contains("Nachtrag"));
        QVERIFY(DialogSeam::ShownLog().empty());
    }

    // A desktop log-out asks as closing does; "Abbrechen" keeps the program
    // open. Without a chance to ask, the changes go into the auto-save copy.
    void aLogOutAsksOrKeepsTheChanges() {
        QTemporaryDir dir;
        CTalvoraDlg window;
        window.OnInitDialog();
        window.SetDocumentPath(dir.path() + u'/', QStringLiteral("Notiz"));
        ui(window).richEdit()->setFocus();
        QTest::keyClicks(ui(window).richEdit(), QStringLiteral("Entwurf"));
        QVERIFY(window.HasUnsavedChanges());

        DialogSeam::AnswerMessage(QMessageBox::Cancel);
        QVERIFY(!window.OnSessionEnd(true));
        DialogSeam::AnswerMessage(QMessageBox::Save);
        QVERIFY(window.OnSessionEnd(true));
        QVERIFY(readFile(dir.filePath(QStringLiteral("Notiz.rtf"))).contains("Entwurf"));

        QTest::keyClicks(ui(window).richEdit(), QStringLiteral(" zwei"));
        QVERIFY(window.OnSessionEnd(false));
        QVERIFY(readFile(dir.filePath(QStringLiteral("Notiz_autosave.rtf"))).contains("zwei"));
        QCOMPARE(DialogSeam::PendingAnswers(), 0);
    }
};

QTEST_MAIN(TestSignals)
#include "tst_signals.moc"
