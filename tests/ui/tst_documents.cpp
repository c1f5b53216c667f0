#include "Markup.h"
#include "TestFiles.h"
#include "WindowControls.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"
#include "controls/ui/CReportCtrl.h"
#include "document/TextSegment.h"
#include "document/ui/RichEditor.h"
#include "files/DocumentFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <sys/stat.h>
#include <thread>

class TestDocuments : public QObject {
    Q_OBJECT

    std::unique_ptr<CTalvoraDlg> dlg;
    std::unique_ptr<QTemporaryDir> dir;

    QString path(const QString& name) const { return dir->filePath(name); }

    void type(const QString& text) {
        ui(*dlg).richEdit()->setFocus();
        QTest::keyClicks(ui(*dlg).richEdit(), text);
    }

private slots:
    void init() {
        DialogSeam::Reset();
        DialogSeam::SetAnswering(true);
        qputenv("XDG_DATA_HOME", QByteArray("/nonexistent/data"));
        dir = std::make_unique<QTemporaryDir>();
        dlg = std::make_unique<CTalvoraDlg>();
        dlg->OnInitDialog();
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    }

    void cleanup() {
        dlg.reset();
        QCOMPARE(DialogSeam::PendingAnswers(), 0);
    }

    void saveAndLoadKeepTextSectionsAndSpeeds() {
        ui(*dlg).richEdit()->SetRichText(markup("**Eins** _nova_ Text ü\n**Zwei** mehr"));
        dlg->RebuildSections();
        g_textSegments[0].speed = 1.25;
        g_textSegments[1].speed = 0.123456;
        DialogSeam::AnswerFile(path("report.rtf"));
        QTest::mouseClick(ui(*dlg).saveButton(), Qt::LeftButton);
        QCOMPARE(dlg->DocumentFolder(), dir->path() + u'/');
        QCOMPARE(dlg->DocumentName(), QStringLiteral("report"));
        QCOMPARE(dlg->windowTitle(), QStringLiteral("report"));
        const QByteArray bytes = readFile(path("report.rtf"));
        QVERIFY(bytes.startsWith("{\\rtf1"));
        QVERIFY(bytes.endsWith("}{\\speed0=1.250000;}{\\speed1=0.123456;}"));

        auto other = std::make_unique<CTalvoraDlg>();
        other->OnInitDialog();
        ui(*other).sectionList()->InsertItem(0, QString()); // a stale row, ticked
        ui(*other).sectionList()->SetCheck(0, true);
        QVERIFY(other->LoadDocument(path("report.rtf")));
        QCOMPARE(ui(*other).richEdit()->GetText(), QStringLiteral("Eins nova Text ü\nZwei mehr"));
        QCOMPARE(g_textSegments.size(), size_t(2));
        QCOMPARE(g_textSegments[0].voice, QStringLiteral("nova"));
        QCOMPARE(g_textSegments[0].speed, 1.25);
        QCOMPARE(g_textSegments[1].speed, 0.123456);
        QCOMPARE(ui(*other).sectionList()->GetItemText(1, 4), QStringLiteral("0.12"));
        QCOMPARE(ui(*other).sectionList()->GetCheck(0), 0);
        QCOMPARE(other->windowTitle(), QStringLiteral("report"));
    }

    void foreignRtfWithoutGroupsLoads() {
        QVERIFY(writeFile(path("fremd.rtf"), "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}"
                                             "\\pard{\\b Titel}\\par Text mit \\'fc\\par}"));
        QVERIFY(dlg->LoadDocument(path("fremd.rtf")));
        QCOMPARE(g_textSegments.size(), size_t(1));
        QCOMPARE(g_textSegments[0].title, QStringLiteral("Titel"));
        QCOMPARE(g_textSegments[0].speed, 1.0);
        QVERIFY(ui(*dlg).richEdit()->GetText().contains(QStringLiteral("Text mit ü")));
    }

    void failedLoadKeepsTheDocument() {
        dlg->SetDocumentPath(QStringLiteral("/alt/"), QStringLiteral("alt"));
        const QString before = ui(*dlg).richEdit()->GetText();
        QVERIFY(!dlg->LoadDocument(path("fehlt.rtf")));
        QVERIFY(writeFile(path("kaputt.rtf"), "kein RTF"));
        QVERIFY(!dlg->LoadDocument(path("kaputt.rtf")));
        QCOMPARE(dlg->DocumentFolder(), QStringLiteral("/alt/"));
        QCOMPARE(dlg->DocumentName(), QStringLiteral("alt"));
        QCOMPARE(ui(*dlg).richEdit()->GetText(), before);
    }

    void filesThatAreNoDocumentAreRefusedWithAMessage_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("pipe") << "fifo";
        QTest::newRow("link to /dev/zero") << "zero";
        QTest::newRow("beyond 256 MB") << "large";
    }

    void filesThatAreNoDocumentAreRefusedWithAMessage() {
        QFETCH(QString, kind);
        const QString file = path("Ding.rtf");
        if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        } else if (kind == "zero") {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), file));
        } else {
            QFile big(file);
            QVERIFY(big.open(QIODevice::WriteOnly));
            big.write("{\\rtf1 Riesig}");
            QVERIFY(big.resize(DocumentFile::MaxDocumentBytes + 1));
        }
        dlg->SetDocumentPath(dir->path() + u'/', QStringLiteral("doc"));
        ui(*dlg).richEdit()->SetRichText(markup("**Eins** bleibt"));
        DialogSeam::AnswerMessage(QMessageBox::Ok);
        QVERIFY(!dlg->LoadDocument(file));
        QCOMPARE(DialogSeam::ShownLog().size(), size_t(1));
        QCOMPARE(DialogSeam::ShownLog().back().caption, QStringLiteral("Fehler"));
        QVERIFY(DialogSeam::ShownLog().back().text.contains(file));
        QCOMPARE(ui(*dlg).richEdit()->GetText(), QStringLiteral("Eins bleibt"));
        QCOMPARE(dlg->DocumentName(), QStringLiteral("doc"));
    }

    void loadReappliesTheFontSizeAlsoWhenCancelled() {
        ui(*dlg).richEdit()->SetRichText(markup("abc"));
        ui(*dlg).fontSizeSlider()->setValue(30);
        ui(*dlg).richEdit()->SetRichText(markup("xyz")); // 12 pt again
        DialogSeam::AnswerFile(QString());               // cancelled
        QTest::mouseClick(ui(*dlg).loadButton(), Qt::LeftButton);
        QCOMPARE(ui(*dlg).richEdit()->GetRichText().formatAt(1).sizeTwips, 600);
    }

    void dropLoadsTheFirstRtfFileOnly() {
        QVERIFY(writeFile(path("README.RTF"), "{\\rtf1\\ansi {\\b Fallen}\\par}"));
        // A drop loads while the window goes on; the status line tells the outcome.
        dlg->OnDropFiles({path("README.RTF"), path("zweite.rtf")});
        QVERIFY(dlg->IsLoading());
        QTRY_VERIFY(!dlg->IsLoading());
        QCOMPARE(ui(*dlg).statusText()->text(), QStringLiteral("RTF-Datei erfolgreich geladen."));
        QCOMPARE(dlg->DocumentName(), QStringLiteral("README"));

        dlg->OnDropFiles({path("notes.pdf")});
        QCOMPARE(ui(*dlg).statusText()->text(),
                 QStringLiteral("Nur Dateien der Formate RTF, DOCX, ODT, EPUB, Markdown, HTML und "
                                "Text werden unterstützt."));
        QCOMPARE(dlg->DocumentName(), QStringLiteral("README")); // refused: unchanged

        dlg->OnDropFiles({path("fehlt.rtf")});
        QTRY_VERIFY(!dlg->IsLoading());
        QCOMPARE(ui(*dlg).statusText()->text(), QStringLiteral("Fehler beim Laden der RTF-Datei."));
        QCOMPARE(dlg->DocumentName(), QStringLiteral("README"));
    }

    void unsavedChangesAreNeverLostSilently() {
        QVERIFY(writeFile(path("neu.rtf"), "{\\rtf1\\ansi Neu\\par}"));
        type(QStringLiteral("Wichtig"));
        QVERIFY(dlg->windowTitle().endsWith(QStringLiteral(" *")));

        // Cancel keeps everything.
        DialogSeam::AnswerMessage(QMessageBox::Cancel);
        dlg->OnDropFiles({path("neu.rtf")});
        QVERIFY(ui(*dlg).richEdit()->GetText().contains(QStringLiteral("Wichtig")));

        // Closing asks too; Cancel keeps the window open.
        DialogSeam::AnswerMessage(QMessageBox::Cancel);
        QTest::mouseClick(ui(*dlg).cancelButton(), Qt::LeftButton);
        QVERIFY(dlg->isVisible());

        // Save (no document yet) goes through the save dialog, then loads.
        DialogSeam::AnswerMessage(QMessageBox::Save);
        DialogSeam::AnswerFile(path("gerettet.rtf"));
        dlg->OnDropFiles({path("neu.rtf")});
        QTRY_VERIFY(!dlg->IsLoading());
        QVERIFY(readFile(path("gerettet.rtf")).contains("Wichtig"));
        QCOMPARE(ui(*dlg).richEdit()->GetText(), QStringLiteral("Neu\n"));

        // Discard closes without saving.
        type(QStringLiteral("weg"));
        DialogSeam::AnswerMessage(QMessageBox::Discard);
        QTest::mouseClick(ui(*dlg).cancelButton(), Qt::LeftButton);
        QVERIFY(!dlg->isVisible());
        QVERIFY(!readFile(path("neu.rtf")).contains("weg"));
    }

    // A save that cannot write leaves the old file whole, says why in a box
    // and keeps the document as it was (name, folder, the " *").
    void failedSaveIsReported_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("folder is a file") << "alt.rtf/x.rtf";
        QTest::newRow("folder gone") << "weg/x.rtf";
        QTest::newRow("read-only folder") << "ro/alt.rtf";
    }

    void failedSaveIsReported() {
        QFETCH(QString, target);
        QVERIFY(writeFile(path("alt.rtf"), "{\\rtf1 alt}"));
        QDir(dir->path()).mkdir(QStringLiteral("ro"));
        QVERIFY(writeFile(path("ro/alt.rtf"), "{\\rtf1 alt}"));
        QFile::setPermissions(path("ro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const auto restore = qScopeGuard([this] {
            QFile::setPermissions(path("ro"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
        });
        if (target.startsWith(QLatin1String("ro/")) && QFileInfo(path("ro")).isWritable())
            QSKIP("Runs as root: a read-only folder does not stop root from writing; the other "
                  "rows make the write fail for everyone.");
        dlg->SetDocumentPath(dir->path() + u'/', QStringLiteral("alt"));
        type(QStringLiteral("Neu"));

        DialogSeam::AnswerMessage(QMessageBox::Ok);
        QVERIFY(!dlg->SaveDocument(path(target)));
        QCOMPARE(DialogSeam::ShownLog().size(), size_t(1));
        QCOMPARE(DialogSeam::ShownLog().front().caption, QStringLiteral("Fehler"));
        QVERIFY2(DialogSeam::ShownLog().front().text.contains(QStringLiteral("nicht gespeichert")),
                 qPrintable(DialogSeam::ShownLog().front().text));
        QVERIFY(
            DialogSeam::ShownLog().front().text.contains(QDir::toNativeSeparators(path(target))));
        QCOMPARE(readFile(path("alt.rtf")), QByteArray("{\\rtf1 alt}"));
        QCOMPARE(readFile(path("ro/alt.rtf")), QByteArray("{\\rtf1 alt}"));
        QCOMPARE(dlg->DocumentName(), QStringLiteral("alt"));
        QVERIFY(dlg->HasUnsavedChanges());
        QVERIFY(!dlg->IsWritingDocument());

        QVERIFY(dlg->SaveDocument(path("alt.rtf")));
        QVERIFY(readFile(path("alt.rtf")).contains("Neu"));
        QVERIFY(!dlg->HasUnsavedChanges());
    }

    // Save As to a place that cannot take the file keeps the document where
    // it was; closing with "Speichern" that cannot save keeps the window open.
    void failedSaveAsAndCloseKeepTheDocument() {
        QVERIFY(writeFile(path("Brief.rtf"), "{\\rtf1\\ansi {\\b Brief}\\par}"));
        QVERIFY(dlg->LoadDocument(path("Brief.rtf")));
        type(QStringLiteral("Zusatz"));
        QVERIFY(writeFile(path("datei"), "keine Mappe"));

        DialogSeam::AnswerFile(path("datei/Neu.rtf"));
        DialogSeam::AnswerMessage(QMessageBox::Ok);
        QTest::mouseClick(ui(*dlg).saveButton(), Qt::LeftButton);
        QCOMPARE(dlg->DocumentFolder(), dir->path() + u'/');
        QCOMPARE(dlg->DocumentName(), QStringLiteral("Brief"));
        QVERIFY(dlg->windowTitle().endsWith(QStringLiteral(" *")));

        // The document's own file is made unwritable: a folder in its place.
        QVERIFY(QFile::remove(path("Brief.rtf")));
        QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("Brief.rtf/x")));
        DialogSeam::AnswerMessage(QMessageBox::Save);
        DialogSeam::AnswerMessage(QMessageBox::Ok);
        QTest::mouseClick(ui(*dlg).cancelButton(), Qt::LeftButton);
        QVERIFY(dlg->isVisible());
        QVERIFY(dlg->HasUnsavedChanges());
        QCOMPARE(DialogSeam::ShownLog().back().caption, QStringLiteral("Fehler"));
    }

    void autoSaveWritesTheSideFileOnlyForAKnownDocument() {
        // No document yet: no timer, and a firing writes nothing anywhere (a
        // save waits for a running auto-save, so afterwards it would be there).
        QVERIFY(!ui(*dlg).autoSaveTimer()->isActive());
        dlg->OnTimer(CTalvoraDlg::kAutoSaveTimerId);
        QVERIFY(dlg->SaveDocument(path("leer.rtf")));
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("leer.rtf")});
        QVERIFY(!QFile::exists(QDir::current().filePath(QStringLiteral("_autosave.rtf"))));
        QVERIFY(QFile::remove(path("leer.rtf")));

        DialogSeam::AnswerFile(path("report.rtf"));
        QTest::mouseClick(ui(*dlg).saveButton(), Qt::LeftButton);
        QVERIFY(ui(*dlg).autoSaveTimer()->isActive());
        QCOMPARE(ui(*dlg).autoSaveTimer()->interval(), 600000);
        const QByteArray saved = readFile(path("report.rtf"));
        type(QStringLiteral("Nachtrag"));
        dlg->OnTimer(CTalvoraDlg::kAutoSaveTimerId);
        QTRY_VERIFY(readFile(path("report_autosave.rtf")).contains("Nachtrag"));
        QCOMPARE(readFile(path("report.rtf")), saved);
        // The auto-save does not pretend the document was saved.
        QVERIFY(dlg->windowTitle().endsWith(QStringLiteral(" *")));
        QCOMPARE(QDir(dir->path()).entryList({"*.rtf"}, QDir::Files).size(), 2);
    }

    // The auto-save copy's name is the program's: a link standing there (an
    // unpacked archive may bring one) is replaced and its target untouched.
    // A document the user saves over a link follows it, as editors do.
    void autoSaveReplacesALinkWhileSaveFollowsOne() {
        QVERIFY(writeFile(path("anderswo/wichtig.txt"), "bleibt"));
        QVERIFY(QFile::link(path("anderswo/wichtig.txt"), path("doc_autosave.rtf")));
        QVERIFY(writeFile(path("anderswo/echt.rtf"), "{\\rtf1 alt}"));
        QVERIFY(QFile::link(path("anderswo/echt.rtf"), path("doc.rtf")));
        dlg->SetDocumentPath(dir->path() + u'/', QStringLiteral("doc"));
        type(QStringLiteral("Neuer Text"));

        dlg->OnTimer(CTalvoraDlg::kAutoSaveTimerId);
        QTRY_VERIFY(!QFileInfo(path("doc_autosave.rtf")).isSymLink());
        QVERIFY(readFile(path("doc_autosave.rtf")).contains("Neuer Text"));
        QCOMPARE(readFile(path("anderswo/wichtig.txt")), QByteArray("bleibt"));

        QVERIFY(dlg->SaveDocument(path("doc.rtf")));
        QVERIFY(QFileInfo(path("doc.rtf")).isSymLink());
        QVERIFY(readFile(path("anderswo/echt.rtf")).contains("Neuer Text"));
    }

    // A save that meets an auto-save still writing waits for it and then
    // writes; it neither fails nor leaves the user's file unwritten.
    void aSaveWaitsForARunningAutoSave() {
        dlg->SetDocumentPath(dir->path() + u'/', QStringLiteral("doc"));
        type(QStringLiteral("Stand eins"));
        QSemaphore writing, proceed;
        CTalvoraDlg::SetDocumentWriteObserver([&](const QString& written) {
            if (written.endsWith(QLatin1String("_autosave.rtf"))) {
                writing.release();
                proceed.acquire();
            }
        });
        const auto removeObserver = qScopeGuard([] { CTalvoraDlg::SetDocumentWriteObserver({}); });
        dlg->OnTimer(CTalvoraDlg::kAutoSaveTimerId);
        QVERIFY(writing.tryAcquire(1, 10000));
        QVERIFY(dlg->IsWritingDocument());
        type(QStringLiteral(" und zwei"));
        std::thread releaser([&proceed] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            proceed.release();
        });
        const bool saved = dlg->SaveDocument(path("doc.rtf"));
        releaser.join();
        QVERIFY(saved);
        QVERIFY(readFile(path("doc.rtf")).contains("Stand eins und zwei"));
        QVERIFY(readFile(path("doc_autosave.rtf")).contains("Stand eins"));
        QVERIFY(!dlg->HasUnsavedChanges());
        QVERIFY(DialogSeam::ShownLog().empty());
    }

    void commandLineDocumentReplacesTheWelcomeText() {
        QVERIFY(writeFile(path("Brief.rtf"), "{\\rtf1\\ansi {\\b Brief}\\par Inhalt\\par}"));
        CTalvoraDlg window;
        window.SetDocumentPath(dir->path() + u'/', QStringLiteral("Brief"));
        window.OnInitDialog();
        // The document comes in once the window runs.
        QTRY_VERIFY(!window.IsLoading());
        QCOMPARE(ui(window).richEdit()->GetText(), QStringLiteral("Brief\nInhalt\n"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Brief"));
        QVERIFY(ui(window).autoSaveTimer()->isActive());
    }

    void commandLineDocumentThatCannotBeReadStartsNoAutoSave() {
        CTalvoraDlg window;
        window.SetDocumentPath(dir->path() + u'/', QStringLiteral("fehlt"));
        window.OnInitDialog();
        QTRY_VERIFY(!window.IsLoading());
        QVERIFY(ui(window).richEdit()->GetText().startsWith(QStringLiteral("Willkommen")));
        QVERIFY(!ui(window).autoSaveTimer()->isActive());
    }
};

QTEST_MAIN(TestDocuments)
#include "tst_documents.moc"
