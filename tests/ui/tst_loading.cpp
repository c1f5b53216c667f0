#include "Markup.h"
#include "TestFiles.h"
#include "TestPaths.h"
#include "TtsTestServer.h"
#include "WindowControls.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"
#include "controls/SectionColumn.h"
#include "controls/ui/CReportCtrl.h"
#include "document/TextSegment.h"
#include "document/ui/RichEditor.h"
#include "files/DocumentFile.h"
#include "files/DocumentPath.h"
#include "files/RtfReader.h"
#include "files/RtfWriter.h"
#include "files/SpeedGroups.h"
#include "files/ui/DocumentLoader.h"
#include "text/NumberText.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// A book of many sections: titles, now and then a voice, a speed group for
// every third section; about 1.5 MB of text.
QByteArray longDocument(int sections) {
    CharFormat plain, bold, italic;
    bold.bold = true;
    italic.italic = true;
    RichText text;
    std::vector<double> speeds;
    for (int section = 0; section < sections; ++section) {
        text.append(QStringLiteral("Kapitel %1").arg(section + 1), bold);
        text.append(QStringLiteral("\n"), plain);
        if (section % 5 == 0) {
            text.append(QStringLiteral("shimmer"), italic);
            text.append(QStringLiteral(" "), plain);
        }
        for (int paragraph = 0; paragraph < 3; ++paragraph)
            text.append(QStringLiteral("Über die Brücke gingen fünf Mädchen, größer als die "
                                       "Jungen, und äußerten sich %1 Mal.\n")
                            .arg(paragraph + 1),
                        plain);
        speeds.push_back(section % 3 == 0 ? 0.5 + 0.25 * (section % 7) : 1.0);
    }
    QByteArray groups = SpeedGroups::write(speeds);
    // Only every third section names its speed; the others keep theirs.
    QByteArray some;
    for (int section = 0; section < sections; section += 3)
        some += "{\\speed" + QByteArray::number(section) + "=" +
                NumberText::Fixed(speeds[size_t(section)], 6).toLatin1() + ";}";
    return RtfWriter::write(text) + some;
}

QStringList describe(const std::vector<TextSegment>& segments) {
    QStringList lines;
    const auto range = [](const CharRange& r) {
        return QStringLiteral("%1-%2").arg(r.cpMin).arg(r.cpMax);
    };
    for (const TextSegment& s : segments)
        lines << QStringLiteral("%1|%2|%3|%4|%5|%6")
                     .arg(s.title, s.voice, range(s.titleRange), range(s.voiceRange),
                          range(s.textRange), NumberText::Fixed(s.speed, 6));
    return lines;
}

QStringList describe(const RichText& text) {
    QStringList runs;
    for (const RichText::Run& run : text.runs())
        runs << QStringLiteral("%1 b%2 i%3 s%4")
                    .arg(run.length)
                    .arg(run.format.bold)
                    .arg(run.format.italic)
                    .arg(run.format.sizeTwips);
    return runs;
}

// What a window shows of its document.
struct Shown {
    QString text;     // of the formatted text
    QString reported; // as GetText reports it
    QStringList formats;
    QStringList sections;
    QStringList rows; // texts, image, tick and section of every row
    CharRange selection;

    static Shown Of(const CTalvoraDlg& window) {
        Shown shown;
        const RichText text = ui(window).richEdit()->GetRichText();
        shown.text = text.text();
        shown.reported = ui(window).richEdit()->GetText();
        shown.formats = describe(text);
        shown.sections = describe(g_textSegments);
        const CReportCtrl* list = ui(window).sectionList();
        for (int row = 0; row < list->GetItemCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < SectionColumn::Count; ++column)
                cells << list->GetItemText(row, column);
            cells << QString::number(list->GetItemImage(row, SectionColumn::Check))
                  << QString::number(list->GetCheck(row))
                  << QString::number(list->GetItemSection(row));
            shown.rows << cells.join(u'|');
        }
        shown.selection = ui(window).richEdit()->GetSel();
        return shown;
    }
};

} // namespace

// Loading reads and scans on a worker and fills the editor while the window
// goes on; what a load leaves must be what it left when it held the window
// up, and the window must stay sound while a load is under way.
class TestLoading : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<CTalvoraDlg> dlg;

    QString path(const QString& name) const { return dir->filePath(name); }

    std::unique_ptr<CTalvoraDlg> shownWindow() {
        auto window = std::make_unique<CTalvoraDlg>();
        window->OnInitDialog();
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        return window;
    }

    // The document shown before the load: two titles the loaded ones share,
    // with speeds of their own (carried by title into a file without
    // groups), and a ticked row (a load unticks every row).
    void showEarlierDocument(CTalvoraDlg& window) {
        ui(window).richEdit()->SetRichText(
            markup("**Kapitel 1** a **Einleitung** b **Eins** c **Zwei** d"));
        window.RebuildSections();
        g_textSegments[0].speed = 1.75;
        g_textSegments[1].speed = 0.5;
        g_textSegments[3].speed = 3.25;
        window.RefillSectionList();
        ui(window).sectionList()->SetCheck(1, true);
    }

    // Loading as it was done before it ran on a worker, through the
    // window's own steps: the editor takes the file's RTF, a rescan finds
    // the sections (speeds carried by title), the file's groups set the
    // speeds they name, every row unticked, the caret at the start.
    static void loadAsBefore(CTalvoraDlg& window, const QString& file) {
        const QByteArray bytes = readFile(file);
        ui(window).richEdit()->SetRichText(*RtfReader::read(bytes));
        window.SetDocumentPath(DocumentPath::folder(file), DocumentPath::name(file));
        window.RebuildSections(false);
        std::vector<double> speeds;
        for (const TextSegment& segment : g_textSegments)
            speeds.push_back(segment.speed);
        SpeedGroups::apply(bytes, speeds);
        for (size_t i = 0; i < speeds.size(); ++i)
            g_textSegments[i].speed = speeds[i];
        CReportCtrl* list = ui(window).sectionList();
        for (int row = 0; row < list->GetItemCount(); ++row)
            list->SetCheck(row, false);
        window.RefillSectionList();
        ui(window).richEdit()->SetSel(0, 0);
    }

private slots:
    void initTestCase() {
        qputenv("XDG_DATA_HOME", QByteArray("/nonexistent/data"));
        qputenv("SSL_CERT_FILE", TtsTestServer::caFile().toLocal8Bit());
    }

    void init() {
        DialogSeam::Reset();
        DialogSeam::SetAnswering(true);
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(writeFile(path("Buch.rtf"), longDocument(4000)));
        QVERIFY(writeFile(path("Kurz.rtf"), "{\\rtf1\\ansi {\\b Kurz}\\par Ein Satz.\\par}"));
        dlg = shownWindow();
        QVERIFY(dlg);
    }

    void cleanup() {
        dlg.reset();
        QCOMPARE(DialogSeam::PendingAnswers(), 0);
    }

    void aLoadShowsWhatLoadingShowedBefore_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("loadButton"); // with the font size slider at 30
        for (const QString& name : QDir(testDataPath("loading")).entryList({"*.rtf"}))
            QTest::newRow(qPrintable(name)) << testDataPath("loading/" + name) << false;
        for (const QString& name : QDir(testDataPath("rtf")).entryList({"*.rtf"}))
            QTest::newRow(qPrintable(name)) << testDataPath("rtf/" + name) << false;
        QTest::newRow("a book of 4000 sections") << QString("Buch.rtf") << false;
        QTest::newRow("a book through Load, in the slider's size") << QString("Buch.rtf") << true;
        QTest::newRow("sections.rtf through Load, in the slider's size")
            << testDataPath("loading/sections.rtf") << true;
    }

    void aLoadShowsWhatLoadingShowedBefore() {
        QFETCH(QString, file);
        QFETCH(bool, loadButton);
        // In a folder of its own, with a section file beside it (an
        // outdated one: its tag says nothing of what made it).
        const QString name = QFileInfo(file).fileName();
        QVERIFY(writeFile(path(name), readFile(QFileInfo(file).isAbsolute() ? file : path(file))));
        file = path(name);
        QVERIFY(QFile::copy(TtsTestServer::mp3Fixture(),
                            path(QFileInfo(name).completeBaseName() + "[1]_Kapitel_1.mp3")));

        auto before = shownWindow();
        QVERIFY(before);
        showEarlierDocument(*before);
        if (loadButton)
            ui(*before).fontSizeSlider()->setValue(30);
        loadAsBefore(*before, file);
        if (loadButton)
            before->ApplyFontSize(30);
        const Shown expected = Shown::Of(*before);
        ui(*before).richEdit()->setFocus();
        QTest::keyClicks(ui(*before).richEdit(), "x");
        const QStringList typedBefore = describe(ui(*before).richEdit()->GetRichText());
        before.reset();

        showEarlierDocument(*dlg);
        if (loadButton) {
            ui(*dlg).fontSizeSlider()->setValue(30);
            DialogSeam::AnswerFile(file);
            QTest::mouseClick(ui(*dlg).loadButton(), Qt::LeftButton);
            QVERIFY(dlg->IsLoading());
            QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsLoading(), 20000);
        } else {
            QVERIFY(dlg->LoadDocument(file));
            QVERIFY(!dlg->IsLoading());
        }
        const Shown shown = Shown::Of(*dlg);
        QCOMPARE(shown.text, expected.text);
        QCOMPARE(shown.reported, expected.text);
        QCOMPARE(shown.formats, expected.formats);
        QCOMPARE(shown.sections, expected.sections);
        QCOMPARE(shown.rows, expected.rows);
        QCOMPARE(shown.selection, (CharRange{0, 0}));
        QCOMPARE(dlg->windowTitle(), DocumentPath::name(file));
        QCOMPARE(dlg->DocumentFolder(), DocumentPath::folder(file));
        QVERIFY(!dlg->HasUnsavedChanges());
        // What is typed at the caret takes the format it took before.
        ui(*dlg).richEdit()->setFocus();
        QTest::keyClicks(ui(*dlg).richEdit(), "x");
        QCOMPARE(describe(ui(*dlg).richEdit()->GetRichText()), typedBefore);
    }

    // Typing while a load is under way waits for the text the load leaves:
    // the new one, or the old one when the file cannot be read.
    void typingDuringALoadGoesIntoTheTextShownAfterIt_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected"); // the text's start afterwards
        QTest::addColumn<QString>("status");
        QTest::newRow("loaded") << "Buch.rtf"
                                << "Neu Kapitel 1\nshimmer Über"
                                << "RTF-Datei erfolgreich geladen.";
        QTest::newRow("not readable") << "fehlt.rtf"
                                      << "Neu Alt bleibt"
                                      << "Fehler beim Laden der RTF-Datei.";
    }

    void typingDuringALoadGoesIntoTheTextShownAfterIt() {
        QFETCH(QString, file);
        QFETCH(QString, expected);
        QFETCH(QString, status);
        RichEditor* editor = ui(*dlg).richEdit();
        editor->SetRichText(markup("**Alt** bleibt"));
        dlg->RebuildSections();
        editor->SetSel(0, 0);
        dlg->OnDropFiles({path(file)});
        QVERIFY(dlg->IsLoading());
        editor->setFocus();
        QTest::keyClicks(editor, "Neu ");
        // The text on its way out is not changed meanwhile.
        QCOMPARE(editor->GetText(), QStringLiteral("Alt bleibt"));
        QVERIFY(!dlg->HasUnsavedChanges());
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsLoading(), 20000);
        QVERIFY2(editor->GetText().startsWith(expected), qPrintable(editor->GetText().left(40)));
        QVERIFY(dlg->HasUnsavedChanges());
        QCOMPARE(editor->GetSel(), (CharRange{4, 4}));
        QCOMPARE(ui(*dlg).statusText()->text(), status);
        // The sections are those the load found, until a rescan.
        QVERIFY(dlg->NeedsRescan());
    }

    // While a load is under way, nothing can change the text on its way out
    // or start a run on it; scrolling and another load stay possible.
    void aLoadUnderWayHoldsWhatWouldChangeTheText() {
        ui(*dlg).richEdit()->SetRichText(markup("**Alt** bleibt"));
        dlg->RebuildSections();
        dlg->OnDropFiles({path("Buch.rtf")});
        QVERIFY(dlg->IsLoading());
        QVERIFY(ui(*dlg).richEdit()->isReadOnly());
        for (QWidget* w : std::initializer_list<QWidget*>{
                 ui(*dlg).okButton(), ui(*dlg).audiobookButton(), ui(*dlg).titleButton(),
                 ui(*dlg).voiceButton(), ui(*dlg).saveButton(), ui(*dlg).sectionList(),
                 ui(*dlg).speedSlider(), ui(*dlg).fontSizeSlider()})
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        QVERIFY(ui(*dlg).loadButton()->isEnabled());
        QVERIFY(ui(*dlg).richEdit()->verticalScrollBar()->isEnabled());
        dlg->OnBnClickedOk(); // Enter on the list would get here
        QVERIFY(!dlg->IsConverting());
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsLoading(), 20000);
        QVERIFY(!ui(*dlg).richEdit()->isReadOnly());
        QVERIFY(ui(*dlg).okButton()->isEnabled());
        QVERIFY(ui(*dlg).sectionList()->isEnabled());
    }

    // A newer load replaces one under way: a LoadDocument waiting for the
    // older one returns false, and only the newer document is shown, also
    // once the older one's worker has finished.
    void aNewerLoadReplacesOneUnderWay() {
        QTimer::singleShot(0, dlg.get(), [this] { dlg->OnDropFiles({path("Kurz.rtf")}); });
        QVERIFY(!dlg->LoadDocument(path("Buch.rtf")));
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsLoading(), 20000);
        QTest::qWait(300);
        QCOMPARE(ui(*dlg).richEdit()->GetText(), QStringLiteral("Kurz\nEin Satz.\n"));
        QCOMPARE(dlg->DocumentName(), QStringLiteral("Kurz"));
        QCOMPARE(g_textSegments.size(), size_t(1));
        QCOMPARE(ui(*dlg).sectionList()->GetItemCount(), 1);
        QCOMPARE(ui(*dlg).statusText()->text(), QStringLiteral("RTF-Datei erfolgreich geladen."));

        // The other way round: a drop under way gives way to LoadDocument.
        dlg->OnDropFiles({path("Buch.rtf")});
        QVERIFY(dlg->IsLoading());
        QVERIFY(writeFile(path("Anders.rtf"), "{\\rtf1\\ansi {\\b Anders}\\par}"));
        QVERIFY(dlg->LoadDocument(path("Anders.rtf")));
        QTest::qWait(300);
        QCOMPARE(ui(*dlg).richEdit()->GetText(), QStringLiteral("Anders\n"));
        QCOMPARE(dlg->DocumentName(), QStringLiteral("Anders"));
        QVERIFY(!dlg->IsLoading());
    }

    // The loader itself: a load that a newer one replaced never reports,
    // even when it ends first; only the newer document arrives.
    void aReplacedLoadNeverReports() {
        DocumentLoader loader;
        QSignalSpy finished(&loader, &DocumentLoader::finished);
        const RichEditor::DocumentStyle style = ui(*dlg).richEdit()->Style();
        loader.Start(path("Kurz.rtf"), std::nullopt, style, {});
        loader.Start(path("Buch.rtf"), std::nullopt, style, {});
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.count(), 1);
        const DocumentLoader::Result result = loader.TakeResult();
        QCOMPARE(result.path, path("Buch.rtf"));
        QVERIFY(result.read);
        QVERIFY(loader.TakeDocument());
        QVERIFY(!loader.IsLoading());
    }

    // Closing the window while a load is under way gives the load up: the
    // window closes over the text it showed, unchanged (what was typed for
    // the new text goes with it), and nothing arrives afterwards.
    void closingDuringALoadKeepsTheShownText() {
        ui(*dlg).richEdit()->SetRichText(markup("**Alt** bleibt"));
        dlg->OnDropFiles({path("Buch.rtf")});
        ui(*dlg).richEdit()->setFocus();
        QTest::keyClicks(ui(*dlg).richEdit(), "weg");
        QTest::mouseClick(ui(*dlg).cancelButton(), Qt::LeftButton);
        QVERIFY(!dlg->isVisible());
        QVERIFY(!dlg->IsLoading());
        QTest::qWait(300);
        QCOMPARE(ui(*dlg).richEdit()->GetText(), QStringLiteral("Alt bleibt"));
        QVERIFY(!dlg->HasUnsavedChanges());
    }

    // A window that goes while LoadDocument waits ends the wait: the call
    // returns false and touches nothing of the window afterwards.
    void aWindowGoneDuringLoadDocumentEndsTheWait() {
        CTalvoraDlg* window = dlg.release();
        QTimer::singleShot(0, [window] { delete window; });
        QVERIFY(!window->LoadDocument(path("Buch.rtf")));
    }

    // A run started right after a long document came in shows its running
    // section once the editor's layout is there.
    void theRunningSectionIsShownOnceLaidOut() {
        TtsTestServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QVERIFY(dlg->LoadDocument(path("Buch.rtf")));
        dlg->SetBaseUrl(server.baseUrl(QStringLiteral("mp3")));
        dlg->SetApiKey(QStringLiteral("sk-test"));
        ui(*dlg).sectionList()->SetCheck(2, true);
        const CharRange running = g_textSegments[2].textRange;
        QTest::mouseClick(ui(*dlg).okButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsConverting(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(ui(*dlg).richEdit()->GetSel(), running, 20000);
        QVERIFY(QFile::exists(path("Buch[3]_Kapitel_3.mp3")));
    }
};

QTEST_MAIN(TestLoading)
#include "tst_loading.moc"
