#include "EnvGuard.h"
#include "PandocFiles.h"
#include "TestFiles.h"
#include "WindowControls.h"
#include "app/ui/CTalvoraApp.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"
#include "document/TextSegment.h"
#include "document/ui/RichEditor.h"
#include "files/DocumentFile.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

const QString kBook = QStringLiteral("# Eins\n\n*nova* Erster Text.\n\n# Zwei\n\nZweiter Text.\n");

QStringList titles() {
    QStringList list;
    for (const TextSegment& segment : g_textSegments)
        list << segment.title;
    return list;
}

} // namespace

// Documents of other formats in the window: opened by Load, drop and the
// command line, saved as "<name>.rtf" beside them, never into them.
class TestImports : public QObject {
    Q_OBJECT

    std::unique_ptr<CTalvoraDlg> dlg;
    std::unique_ptr<QTemporaryDir> dir;

    QString path(const QString& name) const { return dir->filePath(name); }

private slots:
    void initTestCase() {
        if (!havePandoc())
            QSKIP("pandoc is not installed: scripts/install-deps.sh installs it");
    }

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

    // Load offers every format; the document takes the source's name.
    void saveWritesTheRtfBesideTheSourceAndLeavesTheSourceAlone() {
        QVERIFY(writeDocument(path("Buch.epub"), kBook));
        const QByteArray source = readFile(path("Buch.epub"));
        DialogSeam::AnswerFile(path("Buch.epub"));
        QTest::mouseClick(ui(*dlg).loadButton(), Qt::LeftButton);
        QTRY_VERIFY(!dlg->IsLoading());
        QVERIFY(DialogSeam::ShownLog().front().text.contains(QStringLiteral("*.epub")));
        QCOMPARE(titles(), (QStringList{"Eins", "Zwei"}));
        QCOMPARE(g_textSegments[0].voice, QStringLiteral("nova"));
        QCOMPARE(dlg->DocumentName(), QStringLiteral("Buch"));
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Buch"));
        QCOMPARE(dlg->SectionAudioPath(0), path("Buch[1]_Eins.mp3"));

        ui(*dlg).richEdit()->setFocus();
        QTest::keyClick(ui(*dlg).richEdit(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(ui(*dlg).richEdit(), QStringLiteral(" Ende."));
        QTest::keyClick(ui(*dlg).richEdit(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(readFile(path("Buch.epub")), source);
        QString message;
        const auto saved = DocumentFile::Read(path("Buch.rtf"), nullptr, &message);
        QVERIFY2(saved, qPrintable(message));
        QCOMPARE(saved->segments.size(), size_t(2));
        QCOMPARE(saved->segments[0].voice, QStringLiteral("nova"));
        QVERIFY(saved->text.text().endsWith(QStringLiteral(" Ende.")));
        QVERIFY(dlg->ImportedFrom().isEmpty());
        QVERIFY(!dlg->windowTitle().endsWith(u'*'));
    }

    // A "<name>.rtf" standing beside the source is not the document's: it is
    // replaced only when the user says so, else Save asks for a name.
    void anExistingRtfIsReplacedOnlyWhenConfirmed() {
        QVERIFY(writeDocument(path("Buch.md"), kBook));
        QVERIFY(writeFile(path("Buch.rtf"), "{\\rtf1 Alt}"));
        QVERIFY(dlg->LoadDocument(path("Buch.md")));
        QCOMPARE(dlg->ImportedFrom(), path("Buch.md"));

        DialogSeam::AnswerMessage(QMessageBox::No);
        DialogSeam::AnswerFile(QString()); // the save dialog, cancelled
        QVERIFY(!dlg->SaveCurrentDocument());
        QCOMPARE(readFile(path("Buch.rtf")), QByteArray("{\\rtf1 Alt}"));
        QVERIFY(DialogSeam::ShownLog().front().text.contains(path("Buch.rtf")));

        DialogSeam::AnswerMessage(QMessageBox::Yes);
        QVERIFY(dlg->SaveCurrentDocument());
        QVERIFY(readFile(path("Buch.rtf")).contains("Erster Text"));
        QCOMPARE(readFile(path("Buch.md")), kBook.toUtf8());
        // Once saved, the document is the RTF: Ctrl+S writes it without asking.
        QVERIFY(dlg->SaveCurrentDocument());
    }

    void dropTakesEveryFormatAndNamesIt() {
        QVERIFY(writeDocument(path("Seite.html"), kBook));
        dlg->OnDropFiles({path("Seite.html")});
        QTRY_VERIFY(!dlg->IsLoading());
        QCOMPARE(ui(*dlg).statusText()->text(), QStringLiteral("HTML-Datei erfolgreich geladen."));
        QCOMPARE(titles(), (QStringList{"Eins", "Zwei"}));

        dlg->OnDropFiles({path("Scan.pdf")});
        QCOMPARE(ui(*dlg).statusText()->text(),
                 QStringLiteral("Nur Dateien der Formate RTF, DOCX, ODT, EPUB, Markdown, HTML und "
                                "Text werden unterstützt."));
        QCOMPARE(dlg->DocumentName(), QStringLiteral("Seite"));
    }

    // Without pandoc the user learns what to install; the document stays.
    void withoutPandocABoxSaysWhatToInstall() {
        QVERIFY(writeDocument(path("Buch.docx"), kBook));
        QTemporaryDir empty;
        const EnvGuard noPath("PATH", empty.path().toLocal8Bit());
        const QString before = ui(*dlg).richEdit()->GetText();
        DialogSeam::AnswerMessage(QMessageBox::Ok);
        dlg->OnDropFiles({path("Buch.docx")});
        QTRY_VERIFY(!dlg->IsLoading());
        QCOMPARE(ui(*dlg).statusText()->text(),
                 QStringLiteral("Fehler beim Laden der DOCX-Datei."));
        QCOMPARE(DialogSeam::ShownLog().back().caption, QStringLiteral("Fehler"));
        QVERIFY(
            DialogSeam::ShownLog().back().text.contains(QStringLiteral("sudo apt install pandoc")));
        QCOMPARE(ui(*dlg).richEdit()->GetText(), before);
    }

    // A file pandoc cannot read: a box gives pandoc's reason; the document
    // stays.
    void aBrokenFileGivesABoxWithPandocsReason() {
        QVERIFY(writeFile(path("Kaputt.docx"), "kein Word-Dokument"));
        const QString before = ui(*dlg).richEdit()->GetText();
        DialogSeam::AnswerMessage(QMessageBox::Ok);
        dlg->OnDropFiles({path("Kaputt.docx")});
        QTRY_VERIFY(!dlg->IsLoading());
        QCOMPARE(ui(*dlg).statusText()->text(),
                 QStringLiteral("Fehler beim Laden der DOCX-Datei."));
        QVERIFY(!DialogSeam::ShownLog().empty());
        QCOMPARE(DialogSeam::ShownLog().back().caption, QStringLiteral("Fehler"));
        QVERIFY2(DialogSeam::ShownLog().back().text.startsWith(
                     QStringLiteral("pandoc konnte \"%1\" nicht lesen. pandoc meldet: ")
                         .arg(path("Kaputt.docx"))),
                 qPrintable(DialogSeam::ShownLog().back().text));
        QCOMPARE(ui(*dlg).richEdit()->GetText(), before);
    }

    // "sprechwerk Buch.odt" opens the book.
    void theCommandLineOpensOtherFormats() {
        QVERIFY(writeDocument(path("Buch.odt"), kBook));
        CTalvoraDlg window;
        window.SetDocumentPath(dir->path() + u'/', QStringLiteral("Buch"), path("Buch.odt"));
        window.OnInitDialog();
        QTRY_VERIFY(!window.IsLoading());
        QCOMPARE(titles(), (QStringList{"Eins", "Zwei"}));
        QCOMPARE(window.windowTitle(), QStringLiteral("Buch"));
        QCOMPARE(window.ImportedFrom(), path("Buch.odt"));
    }

    // The program started with a book of another format opens that book.
    void theProgramStartsWithTheBookOnItsCommandLine() {
        QVERIFY(writeDocument(path("Buch.odt"), kBook));
        QString imported = QStringLiteral("(never shown)");
        QStringList shown;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* window = qobject_cast<CTalvoraDlg*>(w);
                if (!window || window == dlg.get() || !window->isVisible() || window->IsLoading())
                    continue;
                imported = window->ImportedFrom();
                shown = titles();
                window->done(QDialog::Rejected);
            }
        });
        poll.start(20);
        QCOMPARE(theApp.InitInstance({QStringLiteral("sprechwerk"), path("Buch.odt")}), 0);
        QCOMPARE(imported, path("Buch.odt"));
        QCOMPARE(shown, (QStringList{"Eins", "Zwei"}));
    }
};

QTEST_MAIN(TestImports)
#include "tst_imports.moc"
