#include "Markup.h"
#include "WindowControls.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"
#include "controls/ui/CReportCtrl.h"
#include "document/TextSegment.h"
#include "document/ui/RichEditor.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

namespace {

QStringList column(CReportCtrl* list, int col) {
    QStringList texts;
    for (int row = 0; row < list->GetItemCount(); ++row)
        texts << list->GetItemText(row, col);
    return texts;
}

} // namespace

class TestSections : public QObject {
    Q_OBJECT

    std::unique_ptr<CTalvoraDlg> dlg;

    void load(const QString& source) {
        ui(*dlg).richEdit()->SetRichText(markup(source));
        dlg->RebuildSections();
    }

private slots:
    void init() {
        DialogSeam::Reset();
        DialogSeam::SetAnswering(true);
        qputenv("XDG_DATA_HOME", QByteArray("/nonexistent/data"));
        qputenv("XDG_CONFIG_HOME", QByteArray("/nonexistent/config"));
        dlg = std::make_unique<CTalvoraDlg>();
        dlg->OnInitDialog();
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    }

    void cleanup() { dlg.reset(); }

    void rebuildFillsTheList() {
        load("Vorwort **Eins** a _nova_ b **Zwei** c **  Drei ** _ _");
        QCOMPARE(g_textSegments.size(), size_t(3));
        QCOMPARE(column(ui(*dlg).sectionList(), 1), (QStringList{"1", "2", "3"}));
        QCOMPARE(column(ui(*dlg).sectionList(), 2), (QStringList{"Eins", "Zwei", "Drei"}));
        QCOMPARE(column(ui(*dlg).sectionList(), 3), (QStringList{"nova", "nova", ""}));
        QCOMPARE(column(ui(*dlg).sectionList(), 4), (QStringList{"1.00", "1.00", "1.00"}));
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(ui(*dlg).sectionList()->GetItemImage(row, 0), 1);
            QCOMPARE(ui(*dlg).sectionList()->GetCheck(row), 0);
        }
        QVERIFY(ui(*dlg).okButton()->isEnabled());
    }

    void noBoldGivesAnEmptyList() {
        load("nur _Text_");
        QVERIFY(g_textSegments.empty());
        QCOMPARE(ui(*dlg).sectionList()->GetItemCount(), 0);
    }

    void speedsSurviveByTitleAndTicksByPosition() {
        load("**A** x **B** y **C** z");
        g_textSegments[1].speed = 1.75;
        ui(*dlg).sectionList()->SetItemText(1, 4, QStringLiteral("1.75"));
        ui(*dlg).sectionList()->SetCheck(1, true);
        // A new section before B: B keeps its speed by title, the tick stays
        // on row 2 (second position), now showing the new section.
        load("**A** x **Neu** n **B** y **C** z");
        QCOMPARE(column(ui(*dlg).sectionList(), 2), (QStringList{"A", "Neu", "B", "C"}));
        QCOMPARE(column(ui(*dlg).sectionList(), 4), (QStringList{"1.00", "1.00", "1.75", "1.00"}));
        QCOMPARE(g_textSegments[2].speed, 1.75);
        QCOMPARE(ui(*dlg).sectionList()->GetCheck(1), 1);
        QCOMPARE(ui(*dlg).sectionList()->GetCheck(3), 0);
        // A changed title starts again at 1.00.
        load("**A** x **Neu** n **B2** y **C** z");
        QCOMPARE(g_textSegments[2].speed, 1.0);
    }

    void ticksStayWithTheirSectionsInASortedList() {
        load("**C** x **A** y **B** z");
        ui(*dlg).sectionList()->SetCheck(0, true); // section 1, "C"
        ui(*dlg).sectionList()->SortItems(2, true);
        QCOMPARE(column(ui(*dlg).sectionList(), 2), (QStringList{"A", "B", "C"}));
        dlg->RebuildSections();
        QCOMPARE(column(ui(*dlg).sectionList(), 2), (QStringList{"C", "A", "B"}));
        QCOMPARE(ui(*dlg).sectionList()->GetCheck(0), 1);
        QCOMPARE(ui(*dlg).sectionList()->GetCheck(2), 0);
    }

    void imageTellsWhetherTheSectionFileExists() {
        QTemporaryDir dir;
        dlg->SetDocumentPath(dir.path() + u'/', QStringLiteral("Doc"));
        QFile file(dir.filePath(QStringLiteral("Doc[2]_Zweiter_Teil.mp3")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        load("**Erster** a **Zweiter Teil** b");
        QCOMPARE(ui(*dlg).sectionList()->GetItemImage(0, 0), 1);
        // A file that does not say what made it counts as outdated.
        QCOMPARE(ui(*dlg).sectionList()->GetItemImage(1, 0), 2);
    }

    void blankTitleIsUnbolded_data() {
        QTest::addColumn<QString>("blank");
        QTest::newRow("blanks") << QStringLiteral("   ");
        QTest::newRow("no-break spaces") << QStringLiteral("\u00A0\u202F\u00A0");
        QTest::newRow("ideographic and figure spaces") << QStringLiteral("\u3000\u2007 ");
    }

    void blankTitleIsUnbolded() {
        QFETCH(QString, blank);
        load("**Eins** a**" + blank + "**b");
        QCOMPARE(column(ui(*dlg).sectionList(), 2), (QStringList{"Eins"}));
        const RichText text = ui(*dlg).richEdit()->GetRichText();
        for (int i = 6; i < 9; ++i)
            QVERIFY(!text.formatAt(i).bold);
    }

    void okScansWhileItReadsScan() {
        ui(*dlg).richEdit()->SetRichText(markup("**Titel** Text"));
        QTest::keyClick(ui(*dlg).richEdit(), Qt::Key_End);
        QTest::keyClicks(ui(*dlg).richEdit(), QStringLiteral("x"));
        QCOMPARE(ui(*dlg).okButton()->text(), QStringLiteral("Scan.."));
        QVERIFY(dlg->windowTitle().endsWith(QStringLiteral(" *")));
        QTest::keyClicks(ui(*dlg).richEdit(), QStringLiteral("yz"));
        QVERIFY(!dlg->windowTitle().endsWith(QStringLiteral(" * *")));
        QTest::mouseClick(ui(*dlg).okButton(), Qt::LeftButton);
        QCOMPARE(ui(*dlg).okButton()->text(), QStringLiteral("OK"));
        QCOMPARE(column(ui(*dlg).sectionList(), 2), (QStringList{"Titel"}));
    }

    // ------------------------------------------------ title and voice

    void titleTogglesBoldWithoutTheTrailingBlank() {
        ui(*dlg).richEdit()->SetText(QStringLiteral("Kapitel eins"));
        ui(*dlg).richEdit()->SetSel(0, 8); // "Kapitel "
        QTest::mouseClick(ui(*dlg).titleButton(), Qt::LeftButton);
        QCOMPARE(ui(*dlg).richEdit()->GetSel(), (CharRange{0, 7}));
        RichText t = ui(*dlg).richEdit()->GetRichText();
        QVERIFY(t.formatAt(0).bold && t.formatAt(6).bold);
        QVERIFY(!t.formatAt(7).bold);
        QTest::mouseClick(ui(*dlg).titleButton(), Qt::LeftButton);
        t = ui(*dlg).richEdit()->GetRichText();
        QVERIFY(!t.formatAt(0).bold && !t.formatAt(6).bold);
        QCOMPARE(ui(*dlg).okButton()->text(), QStringLiteral("Scan.."));
    }

    void titleTogglesByTheFirstCharacterOfAPartlyBoldSelection() {
        ui(*dlg).richEdit()->SetRichText(markup("**ab**cd"));
        ui(*dlg).richEdit()->SetSel(0, 4);
        QTest::mouseClick(ui(*dlg).titleButton(), Qt::LeftButton);
        const RichText t = ui(*dlg).richEdit()->GetRichText();
        for (int i = 0; i < 4; ++i)
            QVERIFY(!t.formatAt(i).bold);
    }

    void titleOnACaretDoesNothing() {
        ui(*dlg).richEdit()->SetText(QStringLiteral("abc"));
        ui(*dlg).richEdit()->SetSel(1, 1);
        QTest::mouseClick(ui(*dlg).titleButton(), Qt::LeftButton);
        QVERIFY(!ui(*dlg).richEdit()->GetRichText().formatAt(0).bold);
    }

    // After a letter the name gets a blank before it (tst_voiceafteraword
    // has the cases).
    void voiceAtACaretInsertsTheNameInItalic() {
        ui(*dlg).richEdit()->SetText(QStringLiteral("ab"));
        ui(*dlg).voiceCombo()->setCurrentText(QStringLiteral("nova"));
        ui(*dlg).richEdit()->SetSel(1, 1);
        QTest::mouseClick(ui(*dlg).voiceButton(), Qt::LeftButton);
        const RichText t = ui(*dlg).richEdit()->GetRichText();
        QCOMPARE(t.text(), QStringLiteral("a nova b"));
        QVERIFY(!t.formatAt(1).italic);
        for (int i = 2; i < 6; ++i)
            QVERIFY(t.formatAt(i).italic);
        QVERIFY(!t.formatAt(6).italic);
        QCOMPARE(ui(*dlg).richEdit()->GetSel(), (CharRange{7, 7}));
        // Typing goes on in text that is not italic.
        QTest::keyClicks(ui(*dlg).richEdit(), QStringLiteral("x"));
        QVERIFY(!ui(*dlg).richEdit()->GetRichText().formatAt(7).italic);
    }

    void voiceWithoutAComboItemChangesNothing() {
        ui(*dlg).richEdit()->SetText(QStringLiteral("ab"));
        ui(*dlg).voiceCombo()->setCurrentIndex(-1);
        ui(*dlg).richEdit()->SetSel(1, 1);
        QTest::mouseClick(ui(*dlg).voiceButton(), Qt::LeftButton);
        QCOMPARE(ui(*dlg).richEdit()->GetText(), QStringLiteral("ab"));
    }

    void voiceOnASelectionTogglesItalic() {
        ui(*dlg).richEdit()->SetText(QStringLiteral("x onyx y"));
        ui(*dlg).richEdit()->SetSel(2, 7); // "onyx "
        QTest::mouseClick(ui(*dlg).voiceButton(), Qt::LeftButton);
        QCOMPARE(ui(*dlg).richEdit()->GetSel(), (CharRange{2, 6}));
        RichText t = ui(*dlg).richEdit()->GetRichText();
        QVERIFY(t.formatAt(2).italic && t.formatAt(5).italic);
        QVERIFY(!t.formatAt(6).italic);
        QTest::mouseClick(ui(*dlg).voiceButton(), Qt::LeftButton);
        t = ui(*dlg).richEdit()->GetRichText();
        QVERIFY(!t.formatAt(2).italic);
    }

    void titleBoxInsertsATitleLineOnEnter() {
        ui(*dlg).richEdit()->SetText(QStringLiteral("Text"));
        ui(*dlg).richEdit()->SetSel(0, 0);
        ui(*dlg).voiceCombo()->setCurrentText(QStringLiteral("nova"));
        ui(*dlg).titleEdit()->setFocus();
        QTest::keyClicks(ui(*dlg).titleEdit(), QStringLiteral("Einleitung"));
        QTest::keyClick(ui(*dlg).titleEdit(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), ui(*dlg).richEdit());
        const RichText t = ui(*dlg).richEdit()->GetRichText();
        QCOMPARE(t.text(), QStringLiteral("Einleitung nova Text"));
        QVERIFY(t.formatAt(0).bold && t.formatAt(9).bold);
        QVERIFY(!t.formatAt(10).bold && !t.formatAt(10).italic);
        QVERIFY(t.formatAt(11).italic && t.formatAt(14).italic && !t.formatAt(11).bold);
        QVERIFY(!t.formatAt(15).italic);
        QCOMPARE(ui(*dlg).richEdit()->GetSel(), (CharRange{16, 16}));
        QCOMPARE(ui(*dlg).titleEdit()->text(), QStringLiteral("Einleitung"));
    }

    void titleBoxInsideBoldTextTogglesToPlain() {
        ui(*dlg).richEdit()->SetRichText(markup("**fett**"));
        ui(*dlg).richEdit()->SetSel(2, 2);
        ui(*dlg).voiceCombo()->setCurrentIndex(-1);
        ui(*dlg).titleEdit()->setText(QStringLiteral("X"));
        dlg->OnEnKillfocusTitleEdit();
        const RichText t = ui(*dlg).richEdit()->GetRichText();
        QCOMPARE(t.text(), QStringLiteral("feX tt"));
        QVERIFY(!t.formatAt(2).bold);
    }

    // ------------------------------------------------ events and sliders

    void enterAfterABoldTitleStartsAPlainParagraph() {
        ui(*dlg).richEdit()->SetRichText(markup("**Titel**"));
        ui(*dlg).richEdit()->setFocus();
        ui(*dlg).richEdit()->SetSel(5, 5);
        QTest::keyClick(ui(*dlg).richEdit(), Qt::Key_Return);
        QTest::keyClicks(ui(*dlg).richEdit(), QStringLiteral("x"));
        const RichText t = ui(*dlg).richEdit()->GetRichText();
        QCOMPARE(t.text(), QStringLiteral("Titel\nx"));
        QVERIFY(t.formatAt(4).bold);
        QVERIFY(!t.formatAt(5).bold);
        QVERIFY(!t.formatAt(6).bold && !t.formatAt(6).italic);
    }

    void enterOnASelectedTitleKeepsItsTextAndRemovesBold() {
        ui(*dlg).richEdit()->SetRichText(markup("**Titel**"));
        ui(*dlg).richEdit()->setFocus();
        ui(*dlg).richEdit()->SetSel(0, 5);
        QTest::keyClick(ui(*dlg).richEdit(), Qt::Key_Return);
        const RichText t = ui(*dlg).richEdit()->GetRichText();
        QCOMPARE(t.text(), QStringLiteral("Titel\n"));
        for (int i = 0; i < t.length(); ++i)
            QVERIFY(!t.formatAt(i).bold);
    }

    void speedSliderFollowsTheCaretAndSetsTheSection() {
        load("Vor **A** a **B** b **C** c");
        g_textSegments[0].speed = 1.75;
        ui(*dlg).richEdit()->SetSel(7, 7); // in A's body
        QCOMPARE(ui(*dlg).speedSlider()->value(), 7);
        QCOMPARE(ui(*dlg).speedLabel()->text(), QStringLiteral("1.75"));
        ui(*dlg).richEdit()->SetSel(1, 1); // before the first title: unchanged
        QCOMPARE(ui(*dlg).speedSlider()->value(), 7);
        QCOMPARE(ui(*dlg).speedLabel()->text(), QStringLiteral("1.75"));
        ui(*dlg).richEdit()->SetSel(11, 11); // B
        QCOMPARE(ui(*dlg).speedSlider()->value(), 4);
        QCOMPARE(ui(*dlg).speedLabel()->text(), QStringLiteral("1.00"));

        ui(*dlg).okButton()->setText(QStringLiteral("OK"));
        // The caret at the very end of the text is in the last section.
        ui(*dlg).richEdit()->SetSel(15, 15);
        ui(*dlg).speedSlider()->setValue(16);
        QCOMPARE(g_textSegments[2].speed, 4.0);
        QCOMPARE(ui(*dlg).sectionList()->GetItemText(2, 4), QStringLiteral("4.00"));
        QCOMPARE(ui(*dlg).okButton()->text(), QStringLiteral("Scan.."));

        // Sorted by title descending, the slider still retimes section C.
        ui(*dlg).sectionList()->SortItems(2, false);
        ui(*dlg).richEdit()->SetSel(5, 5); // A's body
        ui(*dlg).speedSlider()->setValue(2);
        QCOMPARE(g_textSegments[0].speed, 0.5);
        QCOMPARE(ui(*dlg).sectionList()->GetItemText(2, 4), QStringLiteral("0.50"));
        QCOMPARE(ui(*dlg).sectionList()->GetItemText(2, 2), QStringLiteral("A"));

        // Before the first title the speed is only shown.
        ui(*dlg).richEdit()->SetSel(0, 0);
        ui(*dlg).speedSlider()->setValue(8);
        QCOMPARE(ui(*dlg).speedLabel()->text(), QStringLiteral("2.00"));
        QCOMPARE(g_textSegments[0].speed, 0.5);
    }

    void fontSizeSliderSizesEveryCharacter() {
        load("**T** _nova_ text\nmehr");
        const QString title = dlg->windowTitle();
        ui(*dlg).fontSizeSlider()->setValue(20);
        const RichText t = ui(*dlg).richEdit()->GetRichText();
        for (int i = 0; i < t.length(); ++i)
            QCOMPARE(t.formatAt(i).sizeTwips, 400);
        QCOMPARE(ui(*dlg).fontSizeLabel()->text(), QStringLiteral("20 Fontsize"));
        QCOMPARE(ui(*dlg).richEdit()->GetSel().cpMin, ui(*dlg).richEdit()->GetSel().cpMax);
        QCOMPARE(dlg->windowTitle(), title); // the size is not an edit
    }
};

QTEST_MAIN(TestSections)
#include "tst_sections.moc"
