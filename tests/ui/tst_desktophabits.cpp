#include "EnvGuard.h"
#include "Markup.h"
#include "TestFiles.h"
#include "WindowControls.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"
#include "controls/SectionColumn.h"
#include "controls/ui/CReportCtrl.h"
#include "document/ui/RichEditor.h"

#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The keys, the remembered window place and the list's columns, as users of
// other desktop programs expect them.
class TestDesktopHabits : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<EnvGuard> config;

    QString path(const QString& name) const { return dir->filePath(name); }
    QString prefPath() const { return path("config/sprechwerk/pref.ini"); }

    std::unique_ptr<CTalvoraDlg> activeWindow() {
        auto dlg = std::make_unique<CTalvoraDlg>();
        dlg->OnInitDialog();
        dlg->show();
        dlg->activateWindow();
        if (!QTest::qWaitForWindowActive(dlg.get()))
            return nullptr;
        return dlg;
    }

private slots:
    void init() {
        DialogSeam::Reset();
        DialogSeam::SetAnswering(true);
        qputenv("XDG_DATA_HOME", QByteArray("/nonexistent/data"));
        dir = std::make_unique<QTemporaryDir>();
        config = std::make_unique<EnvGuard>("XDG_CONFIG_HOME", QFile::encodeName(path("config")));
    }

    void cleanup() {
        QCOMPARE(DialogSeam::PendingAnswers(), 0);
        config.reset();
        dir.reset();
    }

    void ctrlSSavesWhereTheDocumentCameFrom() {
        QVERIFY(writeFile(path("brief.rtf"), "{\\rtf1 {\\b Eins} Text}"));
        auto dlg = activeWindow();
        QVERIFY(dlg);
        QVERIFY(dlg->LoadDocument(path("brief.rtf")));
        ui(*dlg).richEdit()->setFocus();
        QTest::keyClicks(ui(*dlg).richEdit(), "neu ");
        QVERIFY(dlg->HasUnsavedChanges());
        // No file dialog: the document is written where it came from.
        QTest::keyClick(ui(*dlg).richEdit(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!dlg->HasUnsavedChanges());
        QVERIFY(DialogSeam::ShownLog().empty());
        QVERIFY(readFile(path("brief.rtf")).contains("neu "));
    }

    // A loaded document shows its beginning, whatever the scan looked at
    // last, and edits of the loaded text count as changes.
    void aLoadedDocumentShowsItsBeginning() {
        QVERIFY(writeFile(path("lang.rtf"), "{\\rtf1 {\\b Eins} Text\\par {\\b Zwei} "
                                            "{\\i nova} Ende}"));
        auto dlg = activeWindow();
        QVERIFY(dlg);
        QVERIFY(dlg->LoadDocument(path("lang.rtf")));
        QCOMPARE(ui(*dlg).richEdit()->GetSel(), (CharRange{0, 0}));
        QVERIFY(!dlg->HasUnsavedChanges());
        ui(*dlg).richEdit()->setFocus();
        QTest::keyClicks(ui(*dlg).richEdit(), "x");
        QVERIFY(dlg->HasUnsavedChanges());
        QVERIFY(ui(*dlg).richEdit()->GetText().startsWith(QStringLiteral("xEins")));
    }

    void ctrlSAsksForANameTheFirstTime() {
        auto dlg = activeWindow();
        QVERIFY(dlg);
        ui(*dlg).richEdit()->SetRichText(markup("**Eins** Text"));
        DialogSeam::AnswerFile(path("neu.rtf"));
        QTest::keyClick(ui(*dlg).titleEdit(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(dlg->DocumentName(), QStringLiteral("neu"));
        QVERIFY(readFile(path("neu.rtf")).startsWith("{\\rtf1"));
        // Cancelled: nothing is written, the document stays as it was.
        QTest::keyClicks(ui(*dlg).richEdit(), "x");
        dlg->SetDocumentPath(QString(), QString());
        DialogSeam::AnswerFile(QString());
        QTest::keyClick(ui(*dlg).richEdit(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(dlg->HasUnsavedChanges());
    }

    void ctrlOLoads() {
        QVERIFY(writeFile(path("laden.rtf"), "{\\rtf1 {\\b Kapitel} Inhalt}"));
        auto dlg = activeWindow();
        QVERIFY(dlg);
        DialogSeam::AnswerFile(path("laden.rtf"));
        QTest::keyClick(ui(*dlg).richEdit(), Qt::Key_O, Qt::ControlModifier);
        QTRY_VERIFY(!dlg->IsLoading());
        QCOMPARE(ui(*dlg).richEdit()->GetText(), QStringLiteral("Kapitel Inhalt"));
        QCOMPARE(dlg->windowTitle(), QStringLiteral("laden"));
        QCOMPARE(DialogSeam::ShownLog().back().kind, QStringLiteral("open"));
    }

    void ctrlQClosesAndAsksAboutChanges_data() {
        QTest::addColumn<bool>("changed");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::newRow("unchanged: closes without a question") << false << 0 << true;
        QTest::newRow("changed, cancelled: stays open")
            << true << int(QMessageBox::Cancel) << false;
        QTest::newRow("changed, discarded: closes") << true << int(QMessageBox::Discard) << true;
    }

    void ctrlQClosesAndAsksAboutChanges() {
        QFETCH(bool, changed);
        QFETCH(int, answer);
        QFETCH(bool, closed);
        auto dlg = activeWindow();
        QVERIFY(dlg);
        if (changed) {
            ui(*dlg).richEdit()->setFocus();
            QTest::keyClicks(ui(*dlg).richEdit(), "geaendert");
            DialogSeam::AnswerMessage(QMessageBox::StandardButton(answer));
        }
        QTest::keyClick(ui(*dlg).richEdit(), Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(!dlg->isVisible(), closed);
        QCOMPARE(DialogSeam::ShownLog().size(), size_t(changed ? 1 : 0));
        if (changed)
            QCOMPARE(DialogSeam::ShownLog().front().kind, QStringLiteral("message"));
    }

    void placeAndColumnsKeptBetweenStarts() {
        QVERIFY(writeFile(prefPath(), "[Settings]\nAPI-KEY=sk-bleibt\n"));
        const QSize size = CTalvoraDlg::TemplateSize() + QSize(120, 80);
        {
            auto first = activeWindow();
            QVERIFY(first);
            first->resize(size);
            first->move(40, 30);
            ui(*first).sectionList()->setColumnWidth(SectionColumn::Title, 211);
            ui(*first).sectionList()->setColumnWidth(SectionColumn::Voice, 77);
            first->SaveWindowState();
        }
        const QByteArray pref = readFile(prefPath());
        QVERIFY(pref.startsWith("[Settings]\nAPI-KEY=sk-bleibt\n"));
        QVERIFY(pref.contains("\nMAXIMIZED=0\n"));
        QVERIFY(pref.contains("\nGEOMETRY="));

        CTalvoraDlg second;
        second.OnInitDialog();
        second.RestoreWindowState();
        QCOMPARE(second.size(), size);
        QCOMPARE(second.pos(), QPoint(40, 30));
        QCOMPARE(ui(second).sectionList()->columnWidth(SectionColumn::Title), 211);
        QCOMPARE(ui(second).sectionList()->columnWidth(SectionColumn::Voice), 77);
    }

    // What a hand-edited or old pref.ini holds never makes the window
    // smaller than its controls need, hides a column for good or puts it
    // where no screen is.
    void unusableStateIsNotTaken() {
        QVERIFY(writeFile(prefPath(), "[Window]\nGEOMETRY=-90000,-90000,10,10\n"
                                      "COLUMNS=0,0,0,0,0\n"));
        CTalvoraDlg dlg;
        dlg.OnInitDialog();
        const QPoint before = dlg.pos();
        dlg.RestoreWindowState();
        QCOMPARE(dlg.size(), CTalvoraDlg::TemplateSize());
        QCOMPARE(dlg.pos(), before);
        for (int c = 0; c < 5; ++c)
            QVERIFY(ui(dlg).sectionList()->columnWidth(c) > 0);
    }

    void allColumnsShowAtTheDefaultSize() {
        auto dlg = activeWindow();
        QVERIFY(dlg);
        QCOMPARE(dlg->size(), CTalvoraDlg::TemplateSize());
        // Enough sections for a vertical scroll bar, with the widest values.
        QString text;
        for (int i = 0; i < 60; ++i)
            text += QStringLiteral("**Abschnitt %1** _shimmer_ Text\n").arg(i + 1);
        ui(*dlg).richEdit()->SetRichText(markup(text));
        dlg->RebuildSections();
        dlg->RefillSectionList();
        CReportCtrl* list = ui(*dlg).sectionList();
        QCOMPARE(list->GetItemCount(), 60);
        QTRY_VERIFY(list->verticalScrollBar()->isVisible());
        QVERIFY(!list->horizontalScrollBar()->isVisible());
        QHeaderView* header = list->header();
        const QFontMetrics metrics(list->font());
        int right = 0;
        for (int c = 0; c < 5; ++c) {
            // Every heading fits, and the widest values of the short columns.
            QVERIFY2(header->sectionSize(c) >= header->sectionSizeHint(c),
                     qPrintable(QString::number(c)));
            right = std::max(right, header->sectionViewportPosition(c) + header->sectionSize(c));
        }
        // The title takes every pixel the others leave, beside the scroll bar.
        QCOMPARE(right, list->viewport()->width());

        QVERIFY(header->sectionSize(SectionColumn::Voice) > metrics.horizontalAdvance("shimmer"));
        QVERIFY(header->sectionSize(SectionColumn::Speed) > metrics.horizontalAdvance("4.00"));
    }
};

QTEST_MAIN(TestDesktopHabits)
#include "tst_desktophabits.moc"
