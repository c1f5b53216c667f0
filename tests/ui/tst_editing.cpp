#include "Markup.h"
#include "TestFiles.h"
#include "WindowControls.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"
#include "document/ui/RichEditor.h"
#include "files/DocumentFile.h"
#include "files/RtfWriter.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Whether every character of [from, to) of the editor's text has the format.
bool allOf(const RichText& text, int from, int to, bool (*has)(const CharFormat&)) {
    int position = 0;
    for (const RichText::Run& run : text.runs()) {
        const int end = position + run.length;
        if (end > from && position < to && !has(run.format))
            return false;
        position = end;
    }
    return position >= to;
}

bool bold(const CharFormat& f) {
    return f.bold;
}
bool italic(const CharFormat& f) {
    return f.italic;
}

} // namespace

// The editor's keys as a user presses them, and what they leave of the
// document's state: Ctrl+B and Ctrl+I make titles and voices, and undoing
// every change gives the document back unchanged.
class TestEditing : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<CTalvoraDlg> dlg;

    RichEditor* editor() const { return ui(*dlg).richEdit(); }

    void press(int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        QTest::keyClick(editor(), Qt::Key(key), modifiers);
    }

    // A saved document, loaded: the window counts it unchanged.
    void openDocument() {
        const QString path = dir->filePath(QStringLiteral("Brief.rtf"));
        QVERIFY(
            DocumentFile::Write(path, RtfWriter::write(markup("**Anfang** Es war einmal.")), {}));
        QVERIFY(dlg->LoadDocument(path));
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Brief"));
        QVERIFY(!dlg->HasUnsavedChanges());
        editor()->setFocus();
    }

    // Ctrl+Z until the editor is back at steps undo steps.
    void undoTo(int steps) {
        for (int i = 0; i < 20 && editor()->document()->availableUndoSteps() > steps; ++i)
            press(Qt::Key_Z);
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
        dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
    }

    void cleanup() {
        dlg.reset();
        QCOMPARE(DialogSeam::PendingAnswers(), 0);
    }

    // Ctrl+B is "Titel" on the selection, Ctrl+I "VOICE" at the caret; the
    // buttons name their keys.
    void boldAndItalicKeysAreTitleAndVoice() {
        editor()->SetRichText(markup("Kapitel eins. Text "));
        editor()->setFocus();
        editor()->SetSel(0, 13);
        press(Qt::Key_B);
        QVERIFY(allOf(editor()->GetRichText(), 0, 13, bold));
        QVERIFY(!allOf(editor()->GetRichText(), 13, 14, bold));

        ui(*dlg).voiceCombo()->setCurrentIndex(ui(*dlg).voiceCombo()->findText("nova"));
        const int end = editor()->GetTextLength();
        editor()->SetSel(end, end);
        press(Qt::Key_I);
        QCOMPARE(editor()->GetText(), QStringLiteral("Kapitel eins. Text nova "));
        QVERIFY(allOf(editor()->GetRichText(), end, end + 4, italic));
        QVERIFY(!allOf(editor()->GetRichText(), end + 4, end + 5, italic));

        // Pressed again on the selection, the keys take their format back.
        editor()->SetSel(0, 13);
        press(Qt::Key_B);
        QVERIFY(!allOf(editor()->GetRichText(), 0, 1, bold));

        QVERIFY2(ui(*dlg).titleButton()->toolTip().contains(QStringLiteral("+B")),
                 qPrintable(ui(*dlg).titleButton()->toolTip()));
        QVERIFY2(ui(*dlg).voiceButton()->toolTip().contains(QStringLiteral("+I")),
                 qPrintable(ui(*dlg).voiceButton()->toolTip()));
    }

    // Typing, a title, a voice and unbolding all undone with Ctrl+Z: the
    // document is the one loaded again, closing asks nothing; redoing makes
    // it changed once more.
    void undoingEveryChangeLeavesTheDocumentUnchanged_data() {
        QTest::addColumn<QString>("edit");
        QTest::newRow("typing") << "typing";
        QTest::newRow("title key") << "title";
        QTest::newRow("voice key") << "voice";
        QTest::newRow("title box") << "title box";
        QTest::newRow("after a font size") << "font size";
    }

    void undoingEveryChangeLeavesTheDocumentUnchanged() {
        QFETCH(QString, edit);
        openDocument();
        const RichText loaded = editor()->GetRichText();
        const int end = editor()->GetTextLength();
        if (edit == "font size") {
            // How large the text is shown is no change; the typing after it is.
            ui(*dlg).fontSizeSlider()->setValue(20);
            QVERIFY(!dlg->HasUnsavedChanges());
            editor()->setFocus();
        }
        const int unchanged = editor()->document()->availableUndoSteps();
        editor()->SetSel(end, end);
        if (edit == "title") {
            editor()->SetSel(0, 3);
            press(Qt::Key_B);
        } else if (edit == "voice") {
            press(Qt::Key_I);
        } else if (edit == "title box") {
            ui(*dlg).titleEdit()->setFocus();
            QTest::keyClicks(ui(*dlg).titleEdit(), QStringLiteral("Neu"));
            QTest::keyClick(ui(*dlg).titleEdit(), Qt::Key_Return);
        } else {
            QTest::keyClicks(editor(), QStringLiteral(" Und dann"));
        }
        QVERIFY(dlg->HasUnsavedChanges());
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Brief *"));

        editor()->setFocus();
        undoTo(unchanged);
        QVERIFY(!dlg->HasUnsavedChanges());
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Brief"));
        if (edit != "font size")
            QVERIFY(editor()->GetRichText() == loaded);

        press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(dlg->HasUnsavedChanges());
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Brief *"));
        undoTo(unchanged);
        QVERIFY(!dlg->HasUnsavedChanges());

        // Nothing to ask about on closing.
        QTest::mouseClick(ui(*dlg).cancelButton(), Qt::LeftButton);
        QVERIFY(!dlg->isVisible());
        for (const DialogSeam::Shown& shown : DialogSeam::ShownLog())
            QVERIFY2(shown.kind != QLatin1String("message"), qPrintable(shown.text));
    }

    // After a save the saved text is the unchanged one: undoing what came
    // after comes back to it, undoing further makes the document changed.
    void theSavedTextIsTheUnchangedOne() {
        openDocument();
        QTest::keyClicks(editor(), QStringLiteral("Vorher "));
        QVERIFY(dlg->SaveCurrentDocument());
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Brief"));
        editor()->setFocus();
        QTest::keyClick(editor(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(editor(), QStringLiteral(" Nachher"));
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Brief *"));
        press(Qt::Key_Z);
        QVERIFY(!dlg->HasUnsavedChanges());
        QVERIFY(editor()->GetText().startsWith(QStringLiteral("Vorher ")));
        press(Qt::Key_Z);
        QVERIFY(dlg->HasUnsavedChanges());
        QVERIFY(!editor()->GetText().startsWith(QStringLiteral("Vorher ")));
        // The question on closing is answered: keep the file as saved.
        DialogSeam::AnswerMessage(QMessageBox::Discard);
        QTest::mouseClick(ui(*dlg).cancelButton(), Qt::LeftButton);
    }
};

QTEST_MAIN(TestEditing)
#include "tst_editing.moc"
