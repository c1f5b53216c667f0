// "VOICE" at a caret inserts the voice box's name in italic and never bold,
// with a blank before it when the caret follows a letter or a digit: right
// after a title the name would otherwise be read as the title's end.
#include "Markup.h"
#include "WindowControls.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"
#include "controls/SectionColumn.h"
#include "controls/ui/CReportCtrl.h"
#include "document/TextSegment.h"
#include "document/ui/RichEditor.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <memory>

class TestVoiceAfterAWord : public QObject {
    Q_OBJECT

    std::unique_ptr<CTalvoraDlg> dlg;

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

    // markup with '|' for the caret; written: the text afterwards, with the
    // name's characters in [] (italic, not bold) and the title's in **.
    void theNameStandsApart_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("written");
        QTest::newRow("after a title") << "**Das Ende**|\nText"
                                       << "**Das Ende** [nova] \nText";
        QTest::newRow("after a word") << "Ein Wort| weiter"
                                      << "Ein Wort [nova]  weiter";
        QTest::newRow("after a digit") << "**Kapitel 1**|"
                                       << "**Kapitel 1** [nova] ";
        QTest::newRow("after a blank") << "**Ende** |Text"
                                       << "**Ende** [nova] Text";
        QTest::newRow("at the start") << "|Text"
                                      << "[nova] Text";
        QTest::newRow("on a new line") << "**Titel**\n|Text"
                                       << "**Titel**\n[nova] Text";
    }

    void theNameStandsApart() {
        QFETCH(QString, source);
        QFETCH(QString, written);
        const int caret = static_cast<int>(markup(source.left(source.indexOf(u'|'))).text().size());
        ui(*dlg).richEdit()->SetRichText(markup(QString(source).remove(u'|')));
        ui(*dlg).voiceCombo()->setCurrentText(QStringLiteral("nova"));
        ui(*dlg).richEdit()->SetSel(caret, caret);
        QTest::mouseClick(ui(*dlg).voiceButton(), Qt::LeftButton);

        // The text back in the same notation.
        const RichText t = ui(*dlg).richEdit()->GetRichText();
        QString shown;
        bool inBold = false;
        bool inName = false;
        for (int i = 0; i < t.text().size(); ++i) {
            const CharFormat format = t.formatAt(i);
            const bool name = format.italic;
            const bool bold = format.bold && !name;
            QVERIFY2(!(format.italic && format.bold), "the name took the title's bold");
            if (inName && !name)
                shown += u']';
            if (inBold && !bold)
                shown += QStringLiteral("**");
            if (!inBold && bold)
                shown += QStringLiteral("**");
            if (!inName && name)
                shown += u'[';
            inBold = bold;
            inName = name;
            shown += t.text().at(i);
        }
        if (inName)
            shown += u']';
        if (inBold)
            shown += QStringLiteral("**");
        QCOMPARE(shown, written);
        // Typing goes on after the blank that follows the name.
        const int after = static_cast<int>(t.text().indexOf(QStringLiteral("nova")) + 5);
        QCOMPARE(ui(*dlg).richEdit()->GetSel(), (CharRange{after, after}));
    }

    // The scan then reads the title as it was and the name as its voice.
    void theScanReadsTitleAndVoice() {
        ui(*dlg).richEdit()->SetRichText(markup("**Das Ende**\nDer letzte Satz."));
        ui(*dlg).voiceCombo()->setCurrentText(QStringLiteral("nova"));
        ui(*dlg).richEdit()->SetSel(8, 8);
        QTest::mouseClick(ui(*dlg).voiceButton(), Qt::LeftButton);
        QCOMPARE(ui(*dlg).okButton()->text(), QStringLiteral("Scan.."));
        QTest::mouseClick(ui(*dlg).okButton(), Qt::LeftButton);
        QCOMPARE(g_textSegments.size(), size_t(1));
        QCOMPARE(g_textSegments[0].title, QStringLiteral("Das Ende"));
        QCOMPARE(g_textSegments[0].voice, QStringLiteral("nova"));
        QCOMPARE(ui(*dlg).sectionList()->GetItemText(0, SectionColumn::Title),
                 QStringLiteral("Das Ende"));
        QCOMPARE(ui(*dlg).sectionList()->GetItemText(0, SectionColumn::Voice),
                 QStringLiteral("nova"));
    }
};

QTEST_MAIN(TestVoiceAfterAWord)
#include "tst_voiceafteraword.moc"
