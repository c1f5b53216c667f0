#include "Markup.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"
#include "controls/ui/CReportCtrl.h"
#include "document/ui/RichEditor.h"
#include "document/TextSegment.h"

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
        dlg->m_richEdit->SetRichText(markup(source));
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
        QCOMPARE(column(dlg->m_sectionList, 1), (QStringList{"1", "2", "3"}));
        QCOMPARE(column(dlg->m_sectionList, 2), (QStringList{"Eins", "Zwei", "Drei"}));
        QCOMPARE(column(dlg->m_sectionList, 3), (QStringList{"nova", "nova", ""}));
        QCOMPARE(column(dlg->m_sectionList, 4), (QStringList{"1.00", "1.00", "1.00"}));
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(dlg->m_sectionList->GetItemImage(row, 0), 1);
            QCOMPARE(dlg->m_sectionList->GetCheck(row), 0);
        }
        QVERIFY(dlg->m_okButton->isEnabled());
    }

    void noBoldGivesAnEmptyList() {
        load("nur _Text_");
        QVERIFY(g_textSegments.empty());
        QCOMPARE(dlg->m_sectionList->GetItemCount(), 0);
    }

    void speedsSurviveByTitleAndTicksByPosition() {
        load("**A** x **B** y **C** z");
        g_textSegments[1].speed = 1.75;
        dlg->m_sectionList->SetItemText(1, 4, QStringLiteral("1.75"));
        dlg->m_sectionList->SetCheck(1, true);
        // A new section before B: B keeps its speed by title, the tick stays
        // on row 2 (second position), now showing the new section.
        load("**A** x **Neu** n **B** y **C** z");
        QCOMPARE(column(dlg->m_sectionList, 2), (QStringList{"A", "Neu", "B", "C"}));
        QCOMPARE(column(dlg->m_sectionList, 4), (QStringList{"1.00", "1.00", "1.75", "1.00"}));
        QCOMPARE(g_textSegments[2].speed, 1.75);
        QCOMPARE(dlg->m_sectionList->GetCheck(1), 1);
        QCOMPARE(dlg->m_sectionList->GetCheck(3), 0);
        // A changed title starts again at 1.00.
        load("**A** x **Neu** n **B2** y **C** z");
        QCOMPARE(g_textSegments[2].speed, 1.0);
    }

    void ticksStayWithTheirSectionsInASortedList() {
        load("**C** x **A** y **B** z");
        dlg->m_sectionList->SetCheck(0, true); // section 1, "C"
        dlg->m_sectionList->SortItems(2, true);
        QCOMPARE(column(dlg->m_sectionList, 2), (QStringList{"A", "B", "C"}));
        dlg->RebuildSections();
        QCOMPARE(column(dlg->m_sectionList, 2), (QStringList{"C", "A", "B"}));
        QCOMPARE(dlg->m_sectionList->GetCheck(0), 1);
        QCOMPARE(dlg->m_sectionList->GetCheck(2), 0);
    }

    void imageTellsWhetherTheSectionFileExists() {
        QTemporaryDir dir;
        dlg->m_documentFolder = dir.path() + u'/';
        dlg->m_documentName = QStringLiteral("Doc");
        QFile file(dir.filePath(QStringLiteral("Doc[2]_Zweiter_Teil.mp3")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        load("**Erster** a **Zweiter Teil** b");
        QCOMPARE(dlg->m_sectionList->GetItemImage(0, 0), 1);
        QCOMPARE(dlg->m_sectionList->GetItemImage(1, 0), 0);
    }

    void blankTitleIsUnbolded() {
        load("**Eins** a**   **b");
        QCOMPARE(column(dlg->m_sectionList, 2), (QStringList{"Eins"}));
        const RichText text = dlg->m_richEdit->GetRichText();
        for (int i = 6; i < 9; ++i)
            QVERIFY(!text.formatAt(i).bold);
    }

    void okScansWhileItReadsScan() {
        dlg->m_richEdit->SetRichText(markup("**Titel** Text"));
        QTest::keyClick(dlg->m_richEdit, Qt::Key_End);
        QTest::keyClicks(dlg->m_richEdit, QStringLiteral("x"));
        QCOMPARE(dlg->m_okButton->text(), QStringLiteral("Scan.."));
        QVERIFY(dlg->windowTitle().endsWith(QStringLiteral(" *")));
        QTest::keyClicks(dlg->m_richEdit, QStringLiteral("yz"));
        QVERIFY(!dlg->windowTitle().endsWith(QStringLiteral(" * *")));
        QTest::mouseClick(dlg->m_okButton, Qt::LeftButton);
        QCOMPARE(dlg->m_okButton->text(), QStringLiteral("OK"));
        QCOMPARE(column(dlg->m_sectionList, 2), (QStringList{"Titel"}));
    }

    // ------------------------------------------------ title and voice

    void titleTogglesBoldWithoutTheTrailingBlank() {
        dlg->m_richEdit->SetText(QStringLiteral("Kapitel eins"));
        dlg->m_richEdit->SetSel(0, 8); // "Kapitel "
        QTest::mouseClick(dlg->m_titleButton, Qt::LeftButton);
        QCOMPARE(dlg->m_richEdit->GetSel(), (CharRange{0, 7}));
        RichText t = dlg->m_richEdit->GetRichText();
        QVERIFY(t.formatAt(0).bold && t.formatAt(6).bold);
        QVERIFY(!t.formatAt(7).bold);
        QTest::mouseClick(dlg->m_titleButton, Qt::LeftButton);
        t = dlg->m_richEdit->GetRichText();
        QVERIFY(!t.formatAt(0).bold && !t.formatAt(6).bold);
        QCOMPARE(dlg->m_okButton->text(), QStringLiteral("Scan.."));
    }

    void titleTogglesByTheFirstCharacterOfAPartlyBoldSelection() {
        dlg->m_richEdit->SetRichText(markup("**ab**cd"));
        dlg->m_richEdit->SetSel(0, 4);
        QTest::mouseClick(dlg->m_titleButton, Qt::LeftButton);
        const RichText t = dlg->m_richEdit->GetRichText();
        for (int i = 0; i < 4; ++i)
            QVERIFY(!t.formatAt(i).bold);
    }

    void titleOnACaretDoesNothing() {
        dlg->m_richEdit->SetText(QStringLiteral("abc"));
        dlg->m_richEdit->SetSel(1, 1);
        QTest::mouseClick(dlg->m_titleButton, Qt::LeftButton);
        QVERIFY(!dlg->m_richEdit->GetRichText().formatAt(0).bold);
    }

    void voiceAtACaretInsertsTheNameInItalic() {
        dlg->m_richEdit->SetText(QStringLiteral("ab"));
        dlg->m_voiceCombo->setCurrentText(QStringLiteral("nova"));
        dlg->m_richEdit->SetSel(1, 1);
        QTest::mouseClick(dlg->m_voiceButton, Qt::LeftButton);
        const RichText t = dlg->m_richEdit->GetRichText();
        QCOMPARE(t.text(), QStringLiteral("anova b"));
        for (int i = 1; i < 5; ++i)
            QVERIFY(t.formatAt(i).italic);
        QVERIFY(!t.formatAt(5).italic);
        QCOMPARE(dlg->m_richEdit->GetSel(), (CharRange{6, 6}));
        // Typing goes on in text that is not italic.
        QTest::keyClicks(dlg->m_richEdit, QStringLiteral("x"));
        QVERIFY(!dlg->m_richEdit->GetRichText().formatAt(6).italic);
    }

    void voiceWithoutAComboItemChangesNothing() {
        dlg->m_richEdit->SetText(QStringLiteral("ab"));
        dlg->m_voiceCombo->setCurrentIndex(-1);
        dlg->m_richEdit->SetSel(1, 1);
        QTest::mouseClick(dlg->m_voiceButton, Qt::LeftButton);
        QCOMPARE(dlg->m_richEdit->GetText(), QStringLiteral("ab"));
    }

    void voiceOnASelectionTogglesItalic() {
        dlg->m_richEdit->SetText(QStringLiteral("x onyx y"));
        dlg->m_richEdit->SetSel(2, 7); // "onyx "
        QTest::mouseClick(dlg->m_voiceButton, Qt::LeftButton);
        QCOMPARE(dlg->m_richEdit->GetSel(), (CharRange{2, 6}));
        RichText t = dlg->m_richEdit->GetRichText();
        QVERIFY(t.formatAt(2).italic && t.formatAt(5).italic);
        QVERIFY(!t.formatAt(6).italic);
        QTest::mouseClick(dlg->m_voiceButton, Qt::LeftButton);
        t = dlg->m_richEdit->GetRichText();
        QVERIFY(!t.formatAt(2).italic);
    }

    void titleBoxInsertsATitleLineOnEnter() {
        dlg->m_richEdit->SetText(QStringLiteral("Text"));
        dlg->m_richEdit->SetSel(0, 0);
        dlg->m_voiceCombo->setCurrentText(QStringLiteral("nova"));
        dlg->m_titleEdit->setFocus();
        QTest::keyClicks(dlg->m_titleEdit, QStringLiteral("Einleitung"));
        QTest::keyClick(dlg->m_titleEdit, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), dlg->m_richEdit);
        const RichText t = dlg->m_richEdit->GetRichText();
        QCOMPARE(t.text(), QStringLiteral("Einleitung nova Text"));
        QVERIFY(t.formatAt(0).bold && t.formatAt(9).bold);
        QVERIFY(!t.formatAt(10).bold && !t.formatAt(10).italic);
        QVERIFY(t.formatAt(11).italic && t.formatAt(14).italic && !t.formatAt(11).bold);
        QVERIFY(!t.formatAt(15).italic);
        QCOMPARE(dlg->m_richEdit->GetSel(), (CharRange{16, 16}));
        QCOMPARE(dlg->m_titleEdit->text(), QStringLiteral("Einleitung"));
    }

    void titleBoxInsideBoldTextTogglesToPlain() {
        dlg->m_richEdit->SetRichText(markup("**fett**"));
        dlg->m_richEdit->SetSel(2, 2);
        dlg->m_voiceCombo->setCurrentIndex(-1);
        dlg->m_titleEdit->setText(QStringLiteral("X"));
        dlg->OnEnKillfocusTitleEdit();
        const RichText t = dlg->m_richEdit->GetRichText();
        QCOMPARE(t.text(), QStringLiteral("feX tt"));
        QVERIFY(!t.formatAt(2).bold);
    }

    // ------------------------------------------------ events and sliders

    void enterAfterABoldTitleStartsAPlainParagraph() {
        dlg->m_richEdit->SetRichText(markup("**Titel**"));
        dlg->m_richEdit->setFocus();
        dlg->m_richEdit->SetSel(5, 5);
        QTest::keyClick(dlg->m_richEdit, Qt::Key_Return);
        QTest::keyClicks(dlg->m_richEdit, QStringLiteral("x"));
        const RichText t = dlg->m_richEdit->GetRichText();
        QCOMPARE(t.text(), QStringLiteral("Titel\nx"));
        QVERIFY(t.formatAt(4).bold);
        QVERIFY(!t.formatAt(5).bold);
        QVERIFY(!t.formatAt(6).bold && !t.formatAt(6).italic);
    }

    void enterOnASelectedTitleKeepsItsTextAndRemovesBold() {
        dlg->m_richEdit->SetRichText(markup("**Titel**"));
        dlg->m_richEdit->setFocus();
        dlg->m_richEdit->SetSel(0, 5);
        QTest::keyClick(dlg->m_richEdit, Qt::Key_Return);
        const RichText t = dlg->m_richEdit->GetRichText();
        QCOMPARE(t.text(), QStringLiteral("Titel\n"));
        for (int i = 0; i < t.length(); ++i)
            QVERIFY(!t.formatAt(i).bold);
    }

    void speedSliderFollowsTheCaretAndSetsTheSection() {
        load("Vor **A** a **B** b **C** c");
        g_textSegments[0].speed = 1.75;
        dlg->m_richEdit->SetSel(7, 7); // in A's body
        QCOMPARE(dlg->m_speedSlider->value(), 7);
        QCOMPARE(dlg->m_speedLabel->text(), QStringLiteral("1.75"));
        dlg->m_richEdit->SetSel(11, 11); // B
        QCOMPARE(dlg->m_speedSlider->value(), 4);
        QCOMPARE(dlg->m_speedLabel->text(), QStringLiteral("1.00"));
        dlg->m_richEdit->SetSel(1, 1); // before the first title: unchanged
        QCOMPARE(dlg->m_speedSlider->value(), 4);

        dlg->m_okButton->setText(QStringLiteral("OK"));
        // The caret at the very end of the text is in the last section.
        dlg->m_richEdit->SetSel(15, 15);
        dlg->m_speedSlider->setValue(16);
        QCOMPARE(g_textSegments[2].speed, 4.0);
        QCOMPARE(dlg->m_sectionList->GetItemText(2, 4), QStringLiteral("4.00"));
        QCOMPARE(dlg->m_okButton->text(), QStringLiteral("Scan.."));

        // Sorted by title descending, the slider still retimes section C.
        dlg->m_sectionList->SortItems(2, false);
        dlg->m_richEdit->SetSel(5, 5); // A's body
        dlg->m_speedSlider->setValue(2);
        QCOMPARE(g_textSegments[0].speed, 0.5);
        QCOMPARE(dlg->m_sectionList->GetItemText(2, 4), QStringLiteral("0.50"));
        QCOMPARE(dlg->m_sectionList->GetItemText(2, 2), QStringLiteral("A"));

        // Before the first title the speed is only shown.
        dlg->m_richEdit->SetSel(0, 0);
        dlg->m_speedSlider->setValue(8);
        QCOMPARE(dlg->m_speedLabel->text(), QStringLiteral("2.00"));
        QCOMPARE(g_textSegments[0].speed, 0.5);
    }

    void fontSizeSliderSizesEveryCharacter() {
        load("**T** _nova_ text\nmehr");
        const QString title = dlg->windowTitle();
        dlg->m_fontSizeSlider->setValue(20);
        const RichText t = dlg->m_richEdit->GetRichText();
        for (int i = 0; i < t.length(); ++i)
            QCOMPARE(t.formatAt(i).sizeTwips, 400);
        QCOMPARE(dlg->m_fontSizeLabel->text(), QStringLiteral("20 Fontsize"));
        QCOMPARE(dlg->m_richEdit->GetSel().cpMin, dlg->m_richEdit->GetSel().cpMax);
        QCOMPARE(dlg->windowTitle(), title); // the size is not an edit
    }
};

QTEST_MAIN(TestSections)
#include "tst_sections.moc"
