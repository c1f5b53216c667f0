#include "document/ui/RichEditor.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

namespace {

CharFormat bold() {
    CharFormat f;
    f.bold = true;
    return f;
}

CharFormat italic() {
    CharFormat f;
    f.italic = true;
    return f;
}

// "Vorwort\nKapitel eins\nText nova weiter" with a bold title line (the
// paragraph break plain) and an italic voice.
RichText sample() {
    RichText t;
    t.append(QStringLiteral("Vorwort\n"), CharFormat{});
    t.append(QStringLiteral("Kapitel eins"), bold());
    t.append(QStringLiteral("\nText "), CharFormat{});
    t.append(QStringLiteral("nova"), italic());
    t.append(QStringLiteral(" weiter"), CharFormat{});
    return t;
}

// A text long enough that the editor lays it out over many turns of the
// event loop once it is shown: 3000 paragraphs.
RichText longText() {
    RichText t;
    for (int i = 0; i < 3000; ++i)
        t.append(QStringLiteral("Absatz %1: Über die Brücke gingen fünf Mädchen, größer als die "
                                "Jungen, und äußerten sich.\n")
                     .arg(i),
                 CharFormat{});
    return t;
}

// The position where paragraph number (from 0) starts.
int paragraphStart(const RichEditor& editor, int paragraph) {
    return editor.document()->findBlockByNumber(paragraph).position();
}

bool laidOut(const QTextBlock& block) {
    return block.layout()->lineCount() > 0;
}

} // namespace

class TestRichEditor : public QObject {
    Q_OBJECT

private slots:
    void positionsCountParagraphBreaksAsOneCharacter() {
        RichEditor editor;
        editor.SetText(QStringLiteral("ab\ncd\n"));
        QCOMPARE(editor.GetTextLength(), 6);
        QCOMPARE(editor.GetText(), QStringLiteral("ab\ncd\n"));
        editor.SetSel(1, 4);
        QCOMPARE(editor.GetSelText(), QStringLiteral("b\nc"));
    }

    void selection_data() {
        QTest::addColumn<int>("startMin");
        QTest::addColumn<int>("startMax");
        QTest::addColumn<int>("cpMin");
        QTest::addColumn<int>("cpMax");
        QTest::addColumn<int>("expectMin");
        QTest::addColumn<int>("expectMax");
        QTest::newRow("plain range") << 0 << 0 << 2 << 5 << 2 << 5;
        QTest::newRow("0,-1 selects all") << 0 << 0 << 0 << -1 << 0 << 10;
        QTest::newRow("-1,-1 removes the selection") << 2 << 5 << -1 << -1 << 5 << 5;
        QTest::newRow("past the end is clamped") << 0 << 0 << 8 << 99 << 8 << 10;
        QTest::newRow("caret") << 0 << 0 << 4 << 4 << 4 << 4;
    }

    void selection() {
        QFETCH(int, startMin);
        QFETCH(int, startMax);
        QFETCH(int, cpMin);
        QFETCH(int, cpMax);
        QFETCH(int, expectMin);
        QFETCH(int, expectMax);
        RichEditor editor;
        editor.SetText(QStringLiteral("0123456789"));
        editor.SetSel(startMin, startMax);
        editor.SetSel(cpMin, cpMax);
        QCOMPARE(editor.GetSel(), (CharRange{expectMin, expectMax}));
    }

    void richTextRoundTripKeepsParagraphBreakFormats() {
        RichEditor editor;
        RichText t;
        t.append(QStringLiteral("Titel\nzwei"), bold()); // bold break joins the lines
        t.append(QStringLiteral("\nText"), CharFormat{});
        editor.SetRichText(t);
        QCOMPARE(editor.GetTextLength(), t.length());
        QCOMPARE(editor.GetRichText(), t);
    }

    void selectionFormat_data() {
        QTest::addColumn<int>("cpMin");
        QTest::addColumn<int>("cpMax");
        QTest::addColumn<unsigned>("mask");
        QTest::addColumn<unsigned>("effects");
        const unsigned all = RichEditor::MaskBold | RichEditor::MaskItalic | RichEditor::MaskSize;
        QTest::newRow("all bold") << 8 << 15 << all << unsigned(RichEditor::EffectBold);
        QTest::newRow("partly bold, starting bold")
            << 16 << 22 << unsigned(RichEditor::MaskItalic | RichEditor::MaskSize)
            << unsigned(RichEditor::EffectBold);
        QTest::newRow("partly bold, starting plain")
            << 5 << 10 << unsigned(RichEditor::MaskItalic | RichEditor::MaskSize) << 0u;
        QTest::newRow("italic voice") << 26 << 30 << all << unsigned(RichEditor::EffectItalic);
        QTest::newRow("partly italic")
            << 25 << 30 << unsigned(RichEditor::MaskBold | RichEditor::MaskSize) << 0u;
    }

    void selectionFormat() {
        QFETCH(int, cpMin);
        QFETCH(int, cpMax);
        QFETCH(unsigned, mask);
        QFETCH(unsigned, effects);
        RichEditor editor;
        editor.SetRichText(sample());
        editor.SetSel(cpMin, cpMax);
        const RichEditor::EditFormat format = editor.GetSelectionCharFormat();
        QCOMPARE(format.mask, mask);
        QCOMPARE(format.effects, effects);
    }

    void setFormatChangesOnlyMaskedAttributes() {
        RichEditor editor;
        editor.SetRichText(sample());
        editor.SetSel(0, 40);
        RichEditor::EditFormat size;
        size.mask = RichEditor::MaskSize;
        size.yHeight = 400;
        editor.SetSelectionCharFormat(size);
        const RichText after = editor.GetRichText();
        for (int i = 0; i < after.length(); ++i) {
            QCOMPARE(after.formatAt(i).sizeTwips, 400);
            QCOMPARE(after.formatAt(i).bold, sample().formatAt(i).bold);
            QCOMPARE(after.formatAt(i).italic, sample().formatAt(i).italic);
        }
    }

    void formatOnCaretAppliesToTypedText() {
        RichEditor editor;
        editor.SetText(QStringLiteral("ab"));
        editor.SetSel(2, 2);
        RichEditor::EditFormat boldOn;
        boldOn.mask = RichEditor::MaskBold;
        boldOn.effects = RichEditor::EffectBold;
        editor.SetSelectionCharFormat(boldOn);
        editor.SetSel(2, 2); // re-setting the same caret keeps the typing format
        QTest::keyClicks(&editor, QStringLiteral("cd"));
        const RichText t = editor.GetRichText();
        QCOMPARE(t.text(), QStringLiteral("abcd"));
        QVERIFY(!t.formatAt(1).bold);
        QVERIFY(t.formatAt(2).bold);
        QVERIFY(t.formatAt(3).bold);
    }

    void replaceSelectionTakesFormatAtInsertionPoint_data() {
        QTest::addColumn<int>("cpMin");
        QTest::addColumn<int>("cpMax");
        QTest::addColumn<bool>("bold");
        QTest::newRow("caret inside bold title") << 11 << 11 << true;
        QTest::newRow("caret after bold title") << 20 << 20 << true;
        QTest::newRow("caret at start of plain paragraph") << 21 << 21 << false;
        QTest::newRow("selection starting in bold") << 18 << 23 << true;
        QTest::newRow("selection starting plain") << 21 << 23 << false;
    }

    void replaceSelectionTakesFormatAtInsertionPoint() {
        QFETCH(int, cpMin);
        QFETCH(int, cpMax);
        QFETCH(bool, bold);
        RichEditor editor;
        editor.SetRichText(sample());
        editor.SetSel(cpMin, cpMax);
        editor.ReplaceSel(QStringLiteral("XY"));
        QCOMPARE(editor.GetSel(), (CharRange{cpMin + 2, cpMin + 2}));
        const RichText t = editor.GetRichText();
        QCOMPARE(t.text().mid(cpMin, 2), QStringLiteral("XY"));
        QCOMPARE(t.formatAt(cpMin).bold, bold);
        QCOMPARE(t.formatAt(cpMin + 1).bold, bold);
    }

    void eventsReachTheWindow() {
        RichEditor editor;
        QSignalSpy changed(&editor, &RichEditor::changed);
        QSignalSpy selection(&editor, &RichEditor::selChanged);
        QSignalSpy keys(&editor, &RichEditor::keyFilter);
        editor.SetText(QStringLiteral("programmatic text raises no change"));
        QCOMPARE(changed.count(), 0);
        editor.show();
        editor.SetSel(3, 3);
        QVERIFY(selection.count() >= 1);
        QTest::keyClick(&editor, Qt::Key_A);
        QVERIFY(changed.count() >= 1);
        QTest::keyClick(&editor, Qt::Key_Return);
        QCOMPARE(keys.last().at(0).toInt(), int(Qt::Key_Return));
        // A format change is a change of the document too.
        changed.clear();
        editor.SetSel(0, 4);
        RichEditor::EditFormat boldOn;
        boldOn.mask = RichEditor::MaskBold;
        boldOn.effects = RichEditor::EffectBold;
        editor.SetSelectionCharFormat(boldOn);
        QVERIFY(changed.count() >= 1);
    }

    void linesAndScrolling() {
        RichEditor editor;
        editor.resize(300, 200);
        editor.show();
        QString text;
        for (int i = 0; i < 100; ++i)
            text += QStringLiteral("Zeile %1\n").arg(i);
        editor.SetText(text);
        const int line50 = static_cast<int>(text.indexOf(QStringLiteral("Zeile 50")));
        QCOMPARE(editor.LineFromChar(line50), 50);
        QCOMPARE(editor.GetFirstVisibleLine(), 0);
        editor.LineScroll(48);
        QCOMPARE(editor.GetFirstVisibleLine(), 48);
        editor.LineScroll(-10);
        QCOMPARE(editor.GetFirstVisibleLine(), 38);
    }

    // A selection over several paragraphs asks the layout for the size of
    // the whole text; it waits until the layout is complete, with the caret
    // at its start meanwhile, instead of laying everything out at once.
    void aRangeOverParagraphsIsSelectedOnceTheLayoutIsComplete() {
        RichEditor editor;
        editor.resize(400, 300);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.SetRichText(longText());
        const CharRange range{paragraphStart(editor, 2), paragraphStart(editor, 4) + 10};
        editor.SelectWhenLaidOut(range);
        QVERIFY(editor.HasPendingSelection());
        QCOMPARE(editor.GetSel(), (CharRange{range.cpMin, range.cpMin}));
        QVERIFY(!laidOut(editor.document()->lastBlock()));
        QTRY_COMPARE_WITH_TIMEOUT(editor.GetSel(), range, 20000);
        QVERIFY(!editor.HasPendingSelection());
    }

    // Within one paragraph, a range waits only for the layout to reach it.
    void aRangeInOneParagraphIsSelectedOnceTheLayoutReachesIt() {
        RichEditor editor;
        editor.resize(400, 300);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.SetRichText(longText());
        const int start = paragraphStart(editor, 2500);
        const CharRange range{start + 3, start + 8};
        editor.SelectWhenLaidOut(range);
        QCOMPARE(editor.GetSel(), (CharRange{0, 0}));
        QVERIFY(!laidOut(editor.document()->findBlock(start)));
        QTRY_COMPARE_WITH_TIMEOUT(editor.GetSel(), range, 20000);
    }

    // A selection by the program or the user, or another text, drops a range
    // still waiting; a hidden editor has no layout to wait for.
    void aWaitingRangeGivesWay_data() {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("the program selects") << "select";
        QTest::newRow("the user clicks") << "click";
        QTest::newRow("another text") << "text";
    }

    void aWaitingRangeGivesWay() {
        QFETCH(QString, meanwhile);
        RichEditor editor;
        editor.resize(400, 300);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.SetRichText(longText());
        const int start = paragraphStart(editor, 2500);
        editor.SelectWhenLaidOut({start, start + 5});
        if (meanwhile == "select")
            editor.SetSel(5, 6);
        else if (meanwhile == "click")
            QTest::mouseClick(editor.viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        else
            editor.SetRichText(longText());
        QVERIFY(!editor.HasPendingSelection());
        const CharRange after = editor.GetSel();
        QTRY_VERIFY_WITH_TIMEOUT(laidOut(editor.document()->lastBlock()), 20000);
        QTest::qWait(50);
        QCOMPARE(editor.GetSel(), after);
        QVERIFY(after.cpMin < start);

        RichEditor hidden;
        hidden.SetRichText(longText());
        hidden.SelectWhenLaidOut({start, start + 5});
        QCOMPARE(hidden.GetSel(), (CharRange{start, start + 5}));
    }
};

QTEST_MAIN(TestRichEditor)
#include "tst_richeditor.moc"
