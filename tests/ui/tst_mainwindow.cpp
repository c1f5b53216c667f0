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
        QCOMPARE(dlg.m_okButton->text(), QStringLiteral("OK"));
        QCOMPARE(dlg.m_titleButton->text(), QStringLiteral("Titel"));
        QCOMPARE(dlg.m_cancelButton->text(), QStringLiteral("Abbrechen"));
        QCOMPARE(dlg.m_voiceButton->text(), QStringLiteral("VOICE"));
        QCOMPARE(dlg.m_saveButton->text(), QStringLiteral("Save"));
        QCOMPARE(dlg.m_loadButton->text(), QStringLiteral("Load"));
        QCOMPARE(dlg.m_setupButton->text(), QStringLiteral("Setup"));
        QCOMPARE(dlg.m_hdCheck->text(), QStringLiteral("HD Qualität"));
        QVERIFY(!dlg.m_hdCheck->isVisible());
        QVERIFY(!dlg.m_hdCheck->isChecked());
        QVERIFY(!dlg.m_okButton->isDefault());
        QCOMPARE(dlg.m_voiceCombo->count(), 6);
        QStringList voices;
        for (int i = 0; i < dlg.m_voiceCombo->count(); ++i)
            voices << dlg.m_voiceCombo->itemText(i);
        QCOMPARE(voices, (QStringList{"alloy", "echo", "fable", "onyx", "nova", "shimmer"}));
        QCOMPARE(dlg.m_voiceCombo->currentText(), QStringLiteral("echo"));
        QCOMPARE(dlg.m_speedSlider->minimum(), 1);
        QCOMPARE(dlg.m_speedSlider->maximum(), 16);
        QCOMPARE(dlg.m_speedSlider->value(), 4);
        QCOMPARE(dlg.m_speedLabel->text(), QStringLiteral("1"));
        QCOMPARE(dlg.m_fontSizeSlider->minimum(), 8);
        QCOMPARE(dlg.m_fontSizeSlider->maximum(), 72);
        QCOMPARE(dlg.m_fontSizeSlider->value(), 12);
        QCOMPARE(dlg.m_fontSizeLabel->text(), QStringLiteral("12 Fontsize"));
        QVERIFY(dlg.m_titleEdit->text().isEmpty());
        QCOMPARE(dlg.m_writeAllowed.load(), 1);
        QCOMPARE(dlg.m_player.m_stream, 0u);
    }

    void tabOrderFollowsTheTemplate() {
        CTalvoraDlg dlg;
        dlg.OnInitDialog();
        QList<QWidget*> expected{dlg.m_richEdit,   dlg.m_titleEdit,   dlg.m_voiceCombo,
                                 dlg.m_okButton,   dlg.m_titleButton, dlg.m_cancelButton,
                                 dlg.m_voiceButton};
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
        const QRect editor = dlg.m_richEdit->geometry();
        const QRect list = dlg.findChild<QWidget*>("sectionList")->geometry();
        const QRect status = dlg.m_statusText->geometry();
        const QRect ok = dlg.m_okButton->geometry();
        const QRect cancel = dlg.m_cancelButton->geometry();
        const QRect font = dlg.m_fontSizeSlider->geometry();
        const QRect fontLabel = dlg.m_fontSizeLabel->geometry();
        const QRect title = dlg.m_titleButton->geometry();

        dlg.resize(base + QSize(100, 50));
        QCOMPARE(dlg.m_richEdit->geometry(), editor.adjusted(0, 0, 100, 50));
        QCOMPARE(dlg.findChild<QWidget*>("sectionList")->geometry(),
                 list.translated(100, 0).adjusted(0, 0, 0, 50));
        QCOMPARE(dlg.m_statusText->geometry(), status.translated(100, 0).adjusted(0, 0, 0, 50));
        QCOMPARE(dlg.m_titleButton->geometry(), title.translated(100, 0));
        QCOMPARE(dlg.m_okButton->geometry(), ok.translated(0, 50));
        QCOMPARE(dlg.m_cancelButton->geometry(), cancel.translated(0, 50));
        QCOMPARE(dlg.m_fontSizeSlider->geometry(), font.translated(0, 50));
        QCOMPARE(dlg.m_fontSizeLabel->geometry(), fontLabel.translated(0, 50));
        // The window never shrinks below its template, where controls would
        // overlap.
        QCOMPARE(dlg.minimumSize(), base);
    }

    void escapeDoesNotCloseButAbbrechenDoes() {
        CTalvoraDlg dlg;
        dlg.OnInitDialog();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTest::keyClick(dlg.m_richEdit, Qt::Key_Escape);
        QTest::keyClick(dlg.m_voiceCombo, Qt::Key_Escape);
        QVERIFY(dlg.isVisible());
        QTest::mouseClick(dlg.m_cancelButton, Qt::LeftButton);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
    }

    void okNeverClosesTheWindow() {
        CTalvoraDlg dlg;
        dlg.OnInitDialog();
        dlg.show();
        QTest::mouseClick(dlg.m_okButton, Qt::LeftButton);
        QVERIFY(dlg.isVisible());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
