#include "WindowControls.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"
#include "document/ui/RichEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void init() {
        DialogSeam::Reset();
        DialogSeam::SetAnswering(true);
    }

    void controlsHaveTheirTextsAndStartStates() {
        CTalvoraDlg dlg;
        dlg.OnInitDialog();
        dlg.show();
        QCOMPARE(ui(dlg).okButton()->text(), QStringLiteral("OK"));
        QCOMPARE(ui(dlg).titleButton()->text(), QStringLiteral("Titel"));
        QCOMPARE(ui(dlg).cancelButton()->text(), QStringLiteral("Abbrechen"));
        QCOMPARE(ui(dlg).voiceButton()->text(), QStringLiteral("VOICE"));
        QCOMPARE(ui(dlg).saveButton()->text(), QStringLiteral("Save"));
        QCOMPARE(ui(dlg).loadButton()->text(), QStringLiteral("Load"));
        QCOMPARE(ui(dlg).setupButton()->text(), QStringLiteral("Setup"));
        QCOMPARE(ui(dlg).hdCheck()->text(), QStringLiteral("HD Qualität"));
        QVERIFY(!ui(dlg).hdCheck()->isVisible());
        QVERIFY(!ui(dlg).hdCheck()->isChecked());
        QVERIFY(!ui(dlg).okButton()->isDefault());
        QCOMPARE(ui(dlg).voiceCombo()->count(), 6);
        QStringList voices;
        for (int i = 0; i < ui(dlg).voiceCombo()->count(); ++i)
            voices << ui(dlg).voiceCombo()->itemText(i);
        QCOMPARE(voices, (QStringList{"alloy", "echo", "fable", "onyx", "nova", "shimmer"}));
        QCOMPARE(ui(dlg).voiceCombo()->currentText(), QStringLiteral("echo"));
        QCOMPARE(ui(dlg).speedSlider()->minimum(), 1);
        QCOMPARE(ui(dlg).speedSlider()->maximum(), 16);
        QCOMPARE(ui(dlg).speedSlider()->value(), 4);
        QCOMPARE(ui(dlg).speedLabel()->text(), QStringLiteral("1"));
        QCOMPARE(ui(dlg).fontSizeSlider()->minimum(), 8);
        QCOMPARE(ui(dlg).fontSizeSlider()->maximum(), 72);
        QCOMPARE(ui(dlg).fontSizeSlider()->value(), 12);
        QCOMPARE(ui(dlg).fontSizeLabel()->text(), QStringLiteral("12 Fontsize"));
        QVERIFY(ui(dlg).titleEdit()->text().isEmpty());
        QVERIFY(!dlg.IsWritingDocument());
        QCOMPARE(dlg.PlayingStream(), 0u);
    }

    void tabOrderFollowsTheTemplate() {
        CTalvoraDlg dlg;
        dlg.OnInitDialog();
        QList<QWidget*> expected{
            ui(dlg).richEdit(),    ui(dlg).titleEdit(),    ui(dlg).voiceCombo(), ui(dlg).okButton(),
            ui(dlg).titleButton(), ui(dlg).cancelButton(), ui(dlg).voiceButton(),
            ui(dlg).probeButton()};
        auto nextTabStop = [](QWidget* w) {
            do
                w = w->nextInFocusChain();
            while (!(w->focusPolicy() & Qt::TabFocus) || w->focusProxy());
            return w;
        };
        for (int i = 1; i < expected.size(); ++i)
            QCOMPARE(nextTabStop(expected[i - 1]), expected[i]);
    }

    void enlargingMovesAndGrowsControlsByTheLayoutRule() {
        CTalvoraDlg dlg;
        dlg.OnInitDialog();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QSize base = CTalvoraDlg::TemplateSize();
        QCOMPARE(dlg.size(), base);
        const QRect editor = ui(dlg).richEdit()->geometry();
        const QRect list = dlg.findChild<QWidget*>("sectionList")->geometry();
        const QRect status = ui(dlg).statusBox()->geometry();
        const QRect ok = ui(dlg).okButton()->geometry();
        const QRect cancel = ui(dlg).cancelButton()->geometry();
        const QRect font = ui(dlg).fontSizeSlider()->geometry();
        const QRect fontLabel = ui(dlg).fontSizeLabel()->geometry();
        const QRect title = ui(dlg).titleButton()->geometry();

        dlg.resize(base + QSize(100, 50));
        QCOMPARE(ui(dlg).richEdit()->geometry(), editor.adjusted(0, 0, 100, 50));
        QCOMPARE(dlg.findChild<QWidget*>("sectionList")->geometry(),
                 list.translated(100, 0).adjusted(0, 0, 0, 50));
        QCOMPARE(ui(dlg).statusBox()->geometry(), status.translated(100, 0).adjusted(0, 0, 0, 50));
        QCOMPARE(ui(dlg).titleButton()->geometry(), title.translated(100, 0));
        QCOMPARE(ui(dlg).okButton()->geometry(), ok.translated(0, 50));
        QCOMPARE(ui(dlg).cancelButton()->geometry(), cancel.translated(0, 50));
        QCOMPARE(ui(dlg).fontSizeSlider()->geometry(), font.translated(0, 50));
        QCOMPARE(ui(dlg).fontSizeLabel()->geometry(), fontLabel.translated(0, 50));
        // The window never shrinks below its template, where controls would
        // overlap.
        QCOMPARE(dlg.minimumSize(), base);
    }

    void escapeDoesNotCloseButAbbrechenDoes() {
        CTalvoraDlg dlg;
        dlg.OnInitDialog();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTest::keyClick(ui(dlg).richEdit(), Qt::Key_Escape);
        QTest::keyClick(ui(dlg).voiceCombo(), Qt::Key_Escape);
        QVERIFY(dlg.isVisible());
        QTest::mouseClick(ui(dlg).cancelButton(), Qt::LeftButton);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
    }

    void okNeverClosesTheWindow() {
        CTalvoraDlg dlg;
        dlg.OnInitDialog();
        dlg.show();
        QTest::mouseClick(ui(dlg).okButton(), Qt::LeftButton);
        QVERIFY(dlg.isVisible());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
