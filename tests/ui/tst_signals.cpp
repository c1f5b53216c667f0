#include "EnvGuard.h"
#include "Markup.h"
#include "TestFiles.h"
#include "TtsTestServer.h"
#include "WindowControls.h"
#include "app/ui/CTalvoraApp.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"
#include "controls/ui/CReportCtrl.h"
#include "document/ui/RichEditor.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <functional>
#include <memory>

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

// Any dialog still shown.
bool anyDialogShown() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QDialog*>(w) && w->isVisible())
            return true;
    return false;
}

// What became of a window that got a signal while a dialog was open.
struct Ended {
    bool typed = false;       // the text had unsaved changes
    bool signalled = false;   // the dialog was open and the signal raised
    qint64 afterSignalMs = 0; // from the signal to the end of the program's window
    bool hung = false;        // only the test's watchdog ended it
};

// Runs the program's window on document: types into it, then open(window)
// opens a dialog; step(modal) may go deeper (press a button of the dialog
// on top); once isOpen(modal) holds for the dialog on top, the signal is
// raised.
Ended endWithADialogOpen(const QString& document, int signal,
                         const std::function<void(CTalvoraDlg&)>& open,
                         const std::function<bool(QWidget*)>& isOpen,
                         const std::function<void(QWidget*)>& step = {}) {
    Ended ended;
    QElapsedTimer sinceSignal;
    int stage = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (stage == 0) {
            CTalvoraDlg* window = shownWindow();
            // The document comes in once the window runs: typed before, the
            // text would wait for it.
            if (!window || window->IsLoading())
                return;
            ui(*window).richEdit()->setFocus();
            QTest::keyClicks(ui(*window).richEdit(), QStringLiteral("Nachtrag"));
            ended.typed = window->HasUnsavedChanges();
            stage = 1;
            QTimer::singleShot(0, window, [window, &open] { open(*window); });
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (stage != 1 || !modal || !modal->isVisible())
            return;
        if (isOpen(modal)) {
            stage = 2;
            ended.signalled = true;
            sinceSignal.start();
            ::raise(signal);
        } else if (step) {
            step(modal);
        }
    });
    poll.start(20);
    // A test that fails must not hang: after a while every dialog is closed.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        ended.hung = true;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
                dialog->done(QDialog::Rejected);
        QTimer::singleShot(500, [] {
            if (CTalvoraDlg* window = shownWindow())
                window->done(QDialog::Rejected);
        });
    });
    watchdog.start(15000);
    theApp.InitInstance({QStringLiteral("sprechwerk"), document});
    ended.afterSignalMs = sinceSignal.isValid() ? sinceSignal.elapsed() : -1;
    return ended;
}

// A document of four sections, each read by a request of its own that the
// server answers after a second (PARALLEL=1 in the pref.ini of config).
constexpr char kFourSections[] = "{\\rtf1\\ansi {\\b Eins}\\par Text eins\\par {\\b Zwei}\\par "
                                 "Text zwei\\par {\\b Drei}\\par Text drei\\par {\\b "
                                 "Vier}\\par Text vier\\par}";

// Ticks every section of window and starts the run ("Scan.." first when
// the list waits for it).
void convertAll(CTalvoraDlg& window) {
    if (window.NeedsRescan())
        window.OnBnClickedOk();
    CReportCtrl* list = ui(window).sectionList();
    for (int row = 0; row < list->GetItemCount(); ++row)
        list->SetCheck(row, true);
    window.OnBnClickedOk();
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

    // A signal while the window converts: the run sends no further paid
    // request, and the recovery copy is written before the run has even
    // wound down, as a slow disk must not cost requests.
    void aSignalDuringARunStopsItsRequests_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void aSignalDuringARunStopsItsRequests() {
        QFETCH(int, signal);
        TtsTestServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        const EnvGuard ca("SSL_CERT_FILE", TtsTestServer::caFile().toLocal8Bit());
        QTemporaryDir config;
        const EnvGuard configHome("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        QVERIFY(writeFile(config.filePath(QStringLiteral("sprechwerk/pref.ini")),
                          "[Settings]\nAPI-KEY=sk-test\nPARALLEL=1\n"));
        QTemporaryDir dir;
        const QString document = dir.filePath(QStringLiteral("Brief.rtf"));
        QVERIFY(writeFile(document, kFourSections));

        qsizetype atSignal = -1;
        bool convertingWhileKept = false;
        CTalvoraDlg::SetDocumentWriteObserver([&](const QString& path) {
            if (!path.endsWith(QStringLiteral("_autosave.rtf")))
                return;
            CTalvoraDlg* window = shownWindow();
            convertingWhileKept = window && window->IsConverting();
            QThread::msleep(1500); // a slow disk: longer than a request takes
        });
        int stage = 0;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            CTalvoraDlg* window = shownWindow();
            // Typing and OK wait for the document to come in.
            if (!window || window->IsLoading())
                return;
            if (stage == 0) {
                stage = 1;
                ui(*window).richEdit()->setFocus();
                QTest::keyClicks(ui(*window).richEdit(), QStringLiteral("Nachtrag"));
                window->SetBaseUrl(server.baseUrl(QStringLiteral("slowmp3")));
                convertAll(*window);
            } else if (stage == 1 && window->IsConverting() && !server.requests().isEmpty()) {
                // A section's request is under way.
                stage = 2;
                atSignal = server.requests().size();
                ::raise(signal);
            }
        });
        poll.start(20);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] {
            if (CTalvoraDlg* window = shownWindow())
                window->done(QDialog::Rejected);
        });
        watchdog.start(30000);
        QCOMPARE(theApp.InitInstance({QStringLiteral("sprechwerk"), document}), 0);
        CTalvoraDlg::SetDocumentWriteObserver({});
        QVERIFY2(watchdog.isActive(), "the signal was never raised");
        QVERIFY(atSignal >= 1);
        QCOMPARE(server.requests().size(), atSignal);
        QVERIFY(convertingWhileKept);
        QVERIFY(readFile(dir.filePath(QStringLiteral("Brief_autosave.rtf"))).contains("Nachtrag"));
        QVERIFY(!readFile(document).contains("Nachtrag"));
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.mp3")}), QStringList());
        QVERIFY(DialogSeam::ShownLog().empty());
        DialogSeam::Reset(); // the end of the program is over
    }

    // A log-out while the window converts stops the run at once: without a
    // chance to ask, the changes go into the recovery copy before the call
    // returns; with one, the question comes after the run has stopped.
    void aLogOutDuringARunStopsItsRequests_data() {
        QTest::addColumn<bool>("mayAsk");
        QTest::newRow("without a question") << false;
        QTest::newRow("with a question") << true;
    }

    void aLogOutDuringARunStopsItsRequests() {
        QFETCH(bool, mayAsk);
        TtsTestServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        const EnvGuard ca("SSL_CERT_FILE", TtsTestServer::caFile().toLocal8Bit());
        QTemporaryDir config;
        const EnvGuard configHome("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        QVERIFY(writeFile(config.filePath(QStringLiteral("sprechwerk/pref.ini")),
                          "[Settings]\nPARALLEL=1\n"));
        QTemporaryDir dir;
        const QString document = dir.filePath(QStringLiteral("Notiz.rtf"));
        QVERIFY(writeFile(document, kFourSections));
        CTalvoraDlg window;
        window.OnInitDialog();
        QVERIFY(window.LoadDocument(document));
        window.SetDocumentPath(dir.path() + u'/', QStringLiteral("Notiz"));
        window.SetBaseUrl(server.baseUrl(QStringLiteral("slowmp3")));
        window.SetApiKey(QStringLiteral("sk-test"));
        ui(window).richEdit()->setFocus();
        QTest::keyClicks(ui(window).richEdit(), QStringLiteral("Entwurf"));
        QVERIFY(window.HasUnsavedChanges());
        convertAll(window);
        QVERIFY(window.IsConverting());
        QTRY_COMPARE(server.requests().size(), 1);

        if (mayAsk)
            DialogSeam::AnswerMessage(QMessageBox::Save);
        QVERIFY(window.OnSessionEnd(mayAsk));
        const QString kept = dir.filePath(mayAsk ? QStringLiteral("Notiz.rtf")
                                                 : QStringLiteral("Notiz_autosave.rtf"));
        QVERIFY(readFile(kept).contains("Entwurf"));
        QTRY_VERIFY_WITH_TIMEOUT(!window.IsConverting(), 10000);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.mp3")}), QStringList());
        QCOMPARE(DialogSeam::PendingAnswers(), 0);
    }

    // A signal while the first start's settings dialog is open ends the
    // program as one without a dialog does, within 2 s.
    void aSignalEndsTheFirstStartsSettingsDialog_data() { theProgramEndsOnASignal_data(); }

    void aSignalEndsTheFirstStartsSettingsDialog() {
        QFETCH(int, signal);
        QTemporaryDir config;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("OPENAI_API_KEY")); // no key: the settings dialog asks
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(SPRECHWERK_PROGRAM), {});
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(catches(program.processId(), SIGTERM), 20000);
        QTest::qWait(1000); // the dialog opens right after the handler is in place
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(program.processId()), signal);
        const bool ended = program.waitForFinished(2000);
        if (!ended) {
            program.kill();
            program.waitForFinished();
        }
        QVERIFY2(ended, "the program still waits for its settings dialog");
        QVERIFY(clock.elapsed() < 2000);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(
            !QFile::exists(config.filePath(QStringLiteral("sprechwerk/pref.ini"))) ||
            !readFile(config.filePath(QStringLiteral("sprechwerk/pref.ini"))).contains("API-KEY"));
    }

    // A box open when the program must end closes answered as cancelled
    // where it has a Cancel button, with no button where it has none; once
    // ending, no box is shown any more and answers the same.
    void aBoxOpenAtTheEndAnswersCancel() {
        DialogSeam::SetAnswering(false); // real boxes
        const auto ask = [](QMessageBox::StandardButtons buttons) {
            return DialogSeam::Message(nullptr, QStringLiteral("Änderungen speichern?"),
                                       QStringLiteral("Sprechwerk"), DialogSeam::Icon::Question,
                                       buttons);
        };
        const QMessageBox::StandardButtons question =
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        QTimer::singleShot(0, [] { DialogSeam::CloseAllForEnd(); });
        QCOMPARE(ask(question), QMessageBox::Cancel);
        QVERIFY(DialogSeam::IsEnding());
        QCOMPARE(ask(question), QMessageBox::Cancel);
        QCOMPARE(ask(QMessageBox::Ok), QMessageBox::NoButton);
        DialogSeam::Reset();
    }

    // A signal while a dialog or box is open: the dialogs close unanswered,
    // the unsaved text goes to the recovery copy, the program ends within
    // 2 s.
    void aSignalClosesOpenDialogs_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<int>("signal");
        for (const char* dialog :
             {"pronunciation list", "file dialog", "file dialog's own question", "question box"}) {
            QTest::addRow("%s, SIGTERM", dialog) << QString::fromLatin1(dialog) << SIGTERM;
            QTest::addRow("%s, SIGINT", dialog) << QString::fromLatin1(dialog) << SIGINT;
        }
        QTest::addRow("error box, SIGHUP") << QStringLiteral("error box") << SIGHUP;
        QTest::addRow("error box, SIGTERM") << QStringLiteral("error box") << SIGTERM;
    }

    void aSignalClosesOpenDialogs() {
        QFETCH(QString, dialog);
        QFETCH(int, signal);
        DialogSeam::SetAnswering(false); // real dialogs
        TtsTestServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        const EnvGuard ca("SSL_CERT_FILE", TtsTestServer::caFile().toLocal8Bit());
        const EnvGuard key("OPENAI_API_KEY", "sk-test"); // no first start's settings dialog
        QTemporaryDir dir;
        const QString document = dir.filePath(QStringLiteral("Brief.rtf"));
        QVERIFY(writeFile(document, "{\\rtf1\\ansi {\\b Brief}\\par Inhalt\\par}"));

        std::function<void(CTalvoraDlg&)> open;
        std::function<bool(QWidget*)> isOpen;
        std::function<void(QWidget*)> step;
        if (dialog == QLatin1String("pronunciation list")) {
            // Setup, then "Aussprache..." in it: two dialogs, one in the other.
            open = [](CTalvoraDlg& window) { ui(window).setupButton()->click(); };
            step = [](QWidget* modal) {
                // Pressed from the event loop: the poll must not wait in the dialog.
                if (modal->objectName() == QLatin1String("SetUp"))
                    if (auto* button =
                            modal->findChild<QPushButton*>(QStringLiteral("pronunciationButton")))
                        QTimer::singleShot(0, button, &QPushButton::click);
            };
            isOpen = [](QWidget* modal) {
                return modal->objectName() == QLatin1String("PronunciationDlg");
            };
        } else if (dialog == QLatin1String("file dialog")) {
            open = [](CTalvoraDlg& window) { ui(window).saveButton()->click(); };
            isOpen = [](QWidget* modal) { return qobject_cast<QFileDialog*>(modal) != nullptr; };
        } else if (dialog == QLatin1String("file dialog's own question")) {
            // Saving over the document: the file dialog asks whether to
            // replace it, in a box of its own.
            open = [](CTalvoraDlg& window) { ui(window).saveButton()->click(); };
            // The name is typed into the dialog's name field: selectFile
            // leaves a field that has the focus alone.
            auto chosen = std::make_shared<bool>(false);
            step = [chosen, document](QWidget* modal) {
                auto* files = qobject_cast<QFileDialog*>(modal);
                auto* name =
                    files ? files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
                if (!name || *chosen)
                    return;
                *chosen = true;
                files->setDirectory(QFileInfo(document).absolutePath());
                name->setText(QFileInfo(document).fileName());
                // As "Speichern" would: a queued call of its accept slot.
                QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
            };
            isOpen = [](QWidget* modal) {
                return qobject_cast<QMessageBox*>(modal) &&
                       qobject_cast<QFileDialog*>(modal->parentWidget());
            };
        } else if (dialog == QLatin1String("question box")) {
            // Loading asks whether the changes are to be saved.
            open = [](CTalvoraDlg& window) { ui(window).loadButton()->click(); };
            isOpen = [](QWidget* modal) { return qobject_cast<QMessageBox*>(modal) != nullptr; };
        } else {
            // The service refuses: the run waits on its error box.
            open = [&server](CTalvoraDlg& window) {
                window.SetBaseUrl(server.baseUrl(QStringLiteral("error401")));
                window.SetApiKey(QStringLiteral("sk-test"));
                if (window.NeedsRescan())
                    window.OnBnClickedOk(); // "Scan.." first
                ui(window).sectionList()->SetCheck(0, true);
                window.OnBnClickedOk();
            };
            isOpen = [](QWidget* modal) { return qobject_cast<QMessageBox*>(modal) != nullptr; };
        }
        const Ended ended = endWithADialogOpen(document, signal, open, isOpen, step);
        QVERIFY(ended.typed);
        QVERIFY(ended.signalled);
        QVERIFY2(!ended.hung, "the program waited for the dialog");
        QVERIFY2(ended.afterSignalMs < 2000, qPrintable(QString::number(ended.afterSignalMs)));
        QVERIFY(!anyDialogShown());
        QVERIFY(readFile(dir.filePath(QStringLiteral("Brief_autosave.rtf"))).contains("Nachtrag"));
        QVERIFY(!readFile(document).contains("Nachtrag"));
        QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.mp3")}), QStringList());
        DialogSeam::SetAnswering(true);
        DialogSeam::Reset(); // the end of the program is over
    }
};

QTEST_MAIN(TestSignals)
#include "tst_signals.moc"
