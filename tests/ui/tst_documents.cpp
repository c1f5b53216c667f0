#include "Markup.h"
#include "TestFiles.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"
#include "controls/ui/CReportCtrl.h"
#include "document/ui/RichEditor.h"
#include "document/TextSegment.h"
#include "files/DocumentFile.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestDocuments : public QObject {
    Q_OBJECT

    std::unique_ptr<CTalvoraDlg> dlg;
    std::unique_ptr<QTemporaryDir> dir;

    QString path(const QString& name) const { return dir->filePath(name); }

    void type(const QString& text) {
        dlg->m_richEdit->setFocus();
        QTest::keyClicks(dlg->m_richEdit, text);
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
        dlg->m_richEdit->SetRichText(markup("**Eins** _nova_ Text ü\n**Zwei** mehr"));
        dlg->RebuildSections();
        g_textSegments[0].speed = 1.25;
        g_textSegments[1].speed = 0.123456;
        DialogSeam::AnswerFile(path("report.rtf"));
        QTest::mouseClick(dlg->m_saveButton, Qt::LeftButton);
        QCOMPARE(dlg->m_documentFolder, dir->path() + u'/');
        QCOMPARE(dlg->m_documentName, QStringLiteral("report"));
        QCOMPARE(dlg->windowTitle(), QStringLiteral("report"));
        const QByteArray bytes = readFile(path("report.rtf"));
        QVERIFY(bytes.startsWith("{\\rtf1"));
        QVERIFY(bytes.endsWith("}{\\speed0=1.250000;}{\\speed1=0.123456;}"));

        auto other = std::make_unique<CTalvoraDlg>();
        other->OnInitDialog();
        other->m_sectionList->InsertItem(0, QString()); // a stale row, ticked
        other->m_sectionList->SetCheck(0, true);
        QVERIFY(other->LoadDocument(path("report.rtf")));
        QCOMPARE(other->m_richEdit->GetText(), QStringLiteral("Eins nova Text ü\nZwei mehr"));
        QCOMPARE(g_textSegments.size(), size_t(2));
        QCOMPARE(g_textSegments[0].voice, QStringLiteral("nova"));
        QCOMPARE(g_textSegments[0].speed, 1.25);
        QCOMPARE(g_textSegments[1].speed, 0.123456);
        QCOMPARE(other->m_sectionList->GetItemText(1, 4), QStringLiteral("0.12"));
        QCOMPARE(other->m_sectionList->GetCheck(0), 0);
        QCOMPARE(other->windowTitle(), QStringLiteral("report"));
    }

    void foreignRtfWithoutGroupsLoads() {
        QVERIFY(writeFile(path("fremd.rtf"), "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}"
                                             "\\pard{\\b Titel}\\par Text mit \\'fc\\par}"));
        QVERIFY(dlg->LoadDocument(path("fremd.rtf")));
        QCOMPARE(g_textSegments.size(), size_t(1));
        QCOMPARE(g_textSegments[0].title, QStringLiteral("Titel"));
        QCOMPARE(g_textSegments[0].speed, 1.0);
        QVERIFY(dlg->m_richEdit->GetText().contains(QStringLiteral("Text mit ü")));
    }

    void failedLoadKeepsTheDocument() {
        dlg->m_documentFolder = QStringLiteral("/alt/");
        dlg->m_documentName = QStringLiteral("alt");
        const QString before = dlg->m_richEdit->GetText();
        QVERIFY(!dlg->LoadDocument(path("fehlt.rtf")));
        QVERIFY(writeFile(path("kaputt.rtf"), "kein RTF"));
        QVERIFY(!dlg->LoadDocument(path("kaputt.rtf")));
        QCOMPARE(dlg->m_documentFolder, QStringLiteral("/alt/"));
        QCOMPARE(dlg->m_documentName, QStringLiteral("alt"));
        QCOMPARE(dlg->m_richEdit->GetText(), before);
    }

    void loadReappliesTheFontSizeAlsoWhenCancelled() {
        dlg->m_richEdit->SetRichText(markup("abc"));
        dlg->m_fontSizeSlider->setValue(30);
        dlg->m_richEdit->SetRichText(markup("xyz")); // 12 pt again
        DialogSeam::AnswerFile(QString());           // cancelled
        QTest::mouseClick(dlg->m_loadButton, Qt::LeftButton);
        QCOMPARE(dlg->m_richEdit->GetRichText().formatAt(1).sizeTwips, 600);
    }

    void dropLoadsTheFirstRtfFileOnly() {
        QVERIFY(writeFile(path("README.RTF"), "{\\rtf1\\ansi {\\b Fallen}\\par}"));
        dlg->OnDropFiles({path("README.RTF"), path("zweite.rtf")});
        QCOMPARE(dlg->m_statusText->text(), QStringLiteral("RTF-Datei erfolgreich geladen."));
        QCOMPARE(dlg->m_documentName, QStringLiteral("README"));

        dlg->OnDropFiles({path("notes.txt")});
        QCOMPARE(dlg->m_statusText->text(), QStringLiteral("Nur RTF-Dateien werden unterstützt."));
        QCOMPARE(dlg->m_documentName, QStringLiteral("README")); // refused: unchanged

        dlg->OnDropFiles({path("fehlt.rtf")});
        QCOMPARE(dlg->m_statusText->text(), QStringLiteral("Fehler beim Laden der RTF-Datei."));
        QCOMPARE(dlg->m_documentName, QStringLiteral("README"));
    }

    void unsavedChangesAreNeverLostSilently() {
        QVERIFY(writeFile(path("neu.rtf"), "{\\rtf1\\ansi Neu\\par}"));
        type(QStringLiteral("Wichtig"));
        QVERIFY(dlg->windowTitle().endsWith(QStringLiteral(" *")));

        // Cancel keeps everything.
        DialogSeam::AnswerMessage(QMessageBox::Cancel);
        dlg->OnDropFiles({path("neu.rtf")});
        QVERIFY(dlg->m_richEdit->GetText().contains(QStringLiteral("Wichtig")));

        // Closing asks too; Cancel keeps the window open.
        DialogSeam::AnswerMessage(QMessageBox::Cancel);
        QTest::mouseClick(dlg->m_cancelButton, Qt::LeftButton);
        QVERIFY(dlg->isVisible());

        // Save (no document yet) goes through the save dialog, then loads.
        DialogSeam::AnswerMessage(QMessageBox::Save);
        DialogSeam::AnswerFile(path("gerettet.rtf"));
        dlg->OnDropFiles({path("neu.rtf")});
        QVERIFY(readFile(path("gerettet.rtf")).contains("Wichtig"));
        QCOMPARE(dlg->m_richEdit->GetText(), QStringLiteral("Neu\n"));

        // Discard closes without saving.
        type(QStringLiteral("weg"));
        DialogSeam::AnswerMessage(QMessageBox::Discard);
        QTest::mouseClick(dlg->m_cancelButton, Qt::LeftButton);
        QVERIFY(!dlg->isVisible());
        QVERIFY(!readFile(path("neu.rtf")).contains("weg"));
    }

    void saveIsAtomic() {
        dlg->m_richEdit->SetRichText(markup("**Neu** Inhalt"));
        QVERIFY(writeFile(path("alt.rtf"), "{\\rtf1 alt}"));
        // The folder cannot take the temporary file: the old file stays whole.
        QDir(dir->path()).mkdir(QStringLiteral("ro"));
        QVERIFY(writeFile(path("ro/alt.rtf"), "{\\rtf1 alt}"));
        QFile::setPermissions(path("ro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const bool root = QFileInfo(path("ro")).isWritable();
        if (!root) {
            QVERIFY(!dlg->SaveDocument(path("ro/alt.rtf")));
            QCOMPARE(readFile(path("ro/alt.rtf")), QByteArray("{\\rtf1 alt}"));
        }
        QFile::setPermissions(path("ro"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner);
        // A path whose folder is a file fails the same way for everyone.
        QVERIFY(!dlg->SaveDocument(path("alt.rtf/x.rtf")));
        QCOMPARE(readFile(path("alt.rtf")), QByteArray("{\\rtf1 alt}"));
        QCOMPARE(dlg->m_writeAllowed.load(), 1);
        QVERIFY(dlg->SaveDocument(path("alt.rtf")));
        QVERIFY(readFile(path("alt.rtf")).contains("Inhalt"));
    }

    void autoSaveWritesTheSideFileOnlyForAKnownDocument() {
        // No document yet: no timer, and a firing writes nothing.
        QVERIFY(!dlg->m_autoSaveTimer->isActive());
        dlg->OnTimer(CTalvoraDlg::kAutoSaveTimerId);

        DialogSeam::AnswerFile(path("report.rtf"));
        QTest::mouseClick(dlg->m_saveButton, Qt::LeftButton);
        QVERIFY(dlg->m_autoSaveTimer->isActive());
        QCOMPARE(dlg->m_autoSaveTimer->interval(), 600000);
        const QByteArray saved = readFile(path("report.rtf"));
        type(QStringLiteral("Nachtrag"));
        dlg->OnTimer(CTalvoraDlg::kAutoSaveTimerId);
        QTRY_VERIFY(readFile(path("report_autosave.rtf")).contains("Nachtrag"));
        QCOMPARE(readFile(path("report.rtf")), saved);
        // The auto-save does not pretend the document was saved.
        QVERIFY(dlg->windowTitle().endsWith(QStringLiteral(" *")));
        QCOMPARE(QDir(dir->path()).entryList({"*.rtf"}, QDir::Files).size(), 2);
    }

    void autoSaveWhileASaveHoldsTheGuardWritesNothing() {
        dlg->m_documentFolder = dir->path() + u'/';
        dlg->m_documentName = QStringLiteral("doc");
        dlg->m_writeAllowed = 0; // a save is under way
        dlg->OnTimer(CTalvoraDlg::kAutoSaveTimerId);
        QTest::qWait(200);
        QVERIFY(!QFile::exists(path("doc_autosave.rtf")));
        QCOMPARE(dlg->m_writeAllowed.load(), 0);
        QVERIFY(!dlg->SaveDocument(path("doc.rtf")));
        dlg->m_writeAllowed = 1;
    }

    void commandLineDocumentReplacesTheWelcomeText() {
        QVERIFY(writeFile(path("Brief.rtf"), "{\\rtf1\\ansi {\\b Brief}\\par Inhalt\\par}"));
        CTalvoraDlg window;
        window.m_documentFolder = dir->path() + u'/';
        window.m_documentName = QStringLiteral("Brief");
        window.OnInitDialog();
        QCOMPARE(window.m_richEdit->GetText(), QStringLiteral("Brief\nInhalt\n"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Brief"));
        QVERIFY(window.m_autoSaveTimer->isActive());
    }

    void commandLineDocumentThatCannotBeReadStartsNoAutoSave() {
        CTalvoraDlg window;
        window.m_documentFolder = dir->path() + u'/';
        window.m_documentName = QStringLiteral("fehlt");
        window.OnInitDialog();
        QVERIFY(window.m_richEdit->GetText().startsWith(QStringLiteral("Willkommen")));
        QVERIFY(!window.m_autoSaveTimer->isActive());
    }
};

QTEST_MAIN(TestDocuments)
#include "tst_documents.moc"
