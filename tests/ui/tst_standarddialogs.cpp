/*
 * Checks that Qt's built-in dialogs and menus appear in German and that the window's file dialogs
 * open in the expected folder. The German texts are installed on the application once, before the
 * first test, and the tests after that depend on them. Each test starts with a reset DialogSeam
 * and a new config folder. Where a file dialog is to be answered, the answer is queued before the
 * click that opens it, and cleanup() fails the test if an answer was never used. The folders come
 * from DialogSeam's log of shown dialogs.
 */
#include "EnvGuard.h"
#include "Markup.h"
#include "TestFiles.h"
#include "WindowControls.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"
#include "app/ui/StandardDialogTexts.h"
#include "document/ui/RichEditor.h"
#include "files/DocumentFile.h"
#include "files/RtfWriter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <memory>

namespace {

// Collects what a user can read in a dialog. Column headings are no child widgets, so they are
// taken from the header's model. Button and label texts keep their mnemonic sign, which is why the
// expected strings are written like "S&peichern".
QStringList textsOf(const QWidget& dialog) {
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        texts << label->text();
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
        texts << button->text();
    for (const QHeaderView* header : dialog.findChildren<QHeaderView*>())
        for (int c = 0; c < header->count(); ++c)
            texts << header->model()->headerData(c, Qt::Horizontal).toString();
    return texts;
}

} // namespace

// Qt's own dialogs in German for a German locale, from Qt's catalogue, and
// where the window's file dialogs open.
class TestStandardDialogs : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> config;
    // Declared after config, so it is destroyed before the folder whose path it was given.
    std::unique_ptr<EnvGuard> configHome;

private slots:
    void initTestCase() {
        // Another language has no German texts; German has.
        QVERIFY(
            !StandardDialogTexts::Install(*qApp, QLocale(QLocale::English, QLocale::UnitedStates)));
        // QTest runs no test function when initTestCase() fails. A missing catalogue is thus
        // reported once, with the folder that was searched, and not as a row of wrong texts.
        QVERIFY2(StandardDialogTexts::Install(*qApp, QLocale(QLocale::German, QLocale::Austria)),
                 qPrintable(StandardDialogTexts::CatalogueFolder() +
                            ": qtbase_de.qm missing (scripts/install-deps.sh installs "
                            "qt6-translations-l10n)"));
    }

    void init() {
        DialogSeam::Reset();
        DialogSeam::SetAnswering(true);
        // A folder that does not exist, so that nothing from the user's own data folder plays a
        // part.
        qputenv("XDG_DATA_HOME", QByteArray("/nonexistent/data"));
        // A new config folder for each test: a folder remembered by one test cannot turn up in the
        // next.
        config = std::make_unique<QTemporaryDir>();
        configHome =
            std::make_unique<EnvGuard>("XDG_CONFIG_HOME", QFile::encodeName(config->path()));
    }

    void cleanup() {
        // An answer left over means that a dialog the test counted on never opened.
        QCOMPARE(DialogSeam::PendingAnswers(), 0);
        // The guard goes first, while the folder it was given still exists.
        configHome.reset();
        config.reset();
    }

    // The dialog "Save" shows: German titles, labels, buttons and columns,
    // in the folder it was given, and the German question before it
    // replaces a file.
    void theSaveDialogSpeaksGerman() {
        QTemporaryDir folder;
        QVERIFY(writeFile(folder.filePath("Brief.rtf"), "{\\rtf1 alt}"));
        const std::unique_ptr<QFileDialog> dialog = DialogSeam::FileDialog(
            nullptr, true, QStringLiteral("Rich Text Files (*.rtf);;All Files (*)"),
            QStringLiteral("rtf"), folder.path());
        // Set before show(). textsOf() and the search for "fileNameEdit" below need the child
        // widgets of Qt's own dialog, which a native one does not have.
        dialog->setOption(QFileDialog::DontUseNativeDialog); // the desktop's may not be there
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        // Both sides are made canonical, because the temporary folder may be reached through a
        // symbolic link.
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(folder.path()).canonicalPath());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Speichern unter"));
        const QStringList texts = textsOf(*dialog);
        for (const char* german : {"Suchen in:", "Datei&name:", "Dateien des Typs:", "S&peichern",
                                   "Abbrechen", "Name", "Größe", "Änderungsdatum"})
            QVERIFY2(texts.contains(QString::fromUtf8(german)),
                     qPrintable(german + QStringLiteral(" not in: ") + texts.join(u'|')));
        // The English texts must be gone as well.
        for (const char* english : {"Look in:", "File &name:", "&Save", "Cancel"})
            QVERIFY2(!texts.contains(QLatin1String(english)), english);

        // Replacing a file is asked about in German.
        QString question;
        QStringList answers;
        // The click on "Speichern" does not return until the question is answered, so the answer
        // has to come from a timer started before it. It looks every 10 ms for a modal message
        // box.
        QTimer answer;
        answer.setInterval(10);
        connect(&answer, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Stopped at the first box found, so that one question gets one answer.
            answer.stop();
            question = box->text();
            // The texts are read before the click, which closes the box.
            for (const QAbstractButton* button : box->buttons())
                answers << button->text();
            box->button(QMessageBox::No)->click();
        });
        answer.start();
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        // The bare name is resolved in the dialog's folder and so meets the existing file.
        QTest::keyClicks(name, QStringLiteral("Brief.rtf"));
        QPushButton* save = nullptr;
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("S&peichern"))
                save = button;
        QVERIFY(save);
        save->click();
        // If no question came up, the timer is still running here; question is then empty and the
        // next comparison fails.
        answer.stop();
        QCOMPARE(question, QStringLiteral("Die Datei Brief.rtf existiert bereits.\nSoll sie "
                                          "überschrieben werden?"));
        // The order of the buttons depends on the platform's style, so it is taken out of the
        // comparison.
        answers.sort();
        QCOMPARE(answers, (QStringList{"&Ja", "&Nein"}));
        QVERIFY(dialog->isVisible()); // "Nein": choose another name
        QCOMPARE(readFile(folder.filePath("Brief.rtf")), QByteArray("{\\rtf1 alt}"));
    }

    // The editing menu of a text field, as in Setup's fields.
    void textFieldMenusSpeakGerman() {
        QLineEdit field;
        // The caller owns the menu that createStandardContextMenu() returns.
        const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        QStringList texts;
        // An action's text may carry its shortcut after a tab: of "&Kopieren\tCtrl+C" only
        // "&Kopieren" is kept.
        for (const QAction* action : menu->actions())
            texts << action->text().section(u'\t', 0, 0);
        for (const char* german :
             {"&Rückgängig", "&Ausschneiden", "&Kopieren", "Einf&ügen", "Alles auswählen"})
            QVERIFY2(texts.contains(QString::fromUtf8(german)), qPrintable(texts.join(u'|')));
    }

    // The window's file dialogs open in the document's folder; without a
    // document in the folder a dialog last chose a file in, also after a
    // restart.
    void fileDialogsOpenInTheDocumentsOrTheLastFolder() {
        QTemporaryDir first;
        QTemporaryDir second;
        const QString brief = first.filePath("Brief.rtf");
        QVERIFY(DocumentFile::Write(brief, RtfWriter::write(markup("**Eins** Text")), {}));
        // Lists the file dialogs shown since the last call as "kind folder" and empties the log,
        // so each comparison sees only its own part of the test. Other kinds of dialog are dropped
        // from the list.
        const auto folders = [] {
            QStringList list;
            for (const DialogSeam::Shown& shown : DialogSeam::ShownLog())
                if (shown.kind == QLatin1String("open") || shown.kind == QLatin1String("save"))
                    list << shown.kind + u' ' +
                                (shown.folder.isEmpty() ? QStringLiteral("(keiner)")
                                                        : QDir::cleanPath(shown.folder));
            DialogSeam::ShownLog().clear();
            return list;
        };
        {
            CTalvoraDlg dlg;
            dlg.OnInitDialog();
            dlg.show();
            // Nothing chosen yet: where the dialog itself opens.
            DialogSeam::AnswerFile(brief);
            QTest::mouseClick(ui(dlg).loadButton(), Qt::LeftButton);
            // Loading goes on after the click returns; the document's name and folder are settled
            // only when it has ended.
            QTRY_VERIFY(!dlg.IsLoading());
            QCOMPARE(dlg.DocumentName(), QStringLiteral("Brief"));
            DialogSeam::AnswerFile(QString()); // cancelled
            QTest::mouseClick(ui(dlg).saveButton(), Qt::LeftButton);
            QCOMPARE(folders(), (QStringList{"open (keiner)", "save " + first.path()}));
        }
        {
            // A new start without a document: the folder chosen last.
            CTalvoraDlg dlg;
            // The first window was destroyed at the end of its block, so the folder must have been
            // remembered outside it.
            dlg.OnInitDialog();
            dlg.show();
            // A cancelled dialog changes nothing: the save dialog after it still opens in the
            // first folder.
            DialogSeam::AnswerFile(QString());
            QTest::mouseClick(ui(dlg).loadButton(), Qt::LeftButton);
            DialogSeam::AnswerFile(second.filePath("Neu.rtf"));
            QTest::mouseClick(ui(dlg).saveButton(), Qt::LeftButton);
            QVERIFY(QFileInfo::exists(second.filePath("Neu.rtf")));
            // Saved there, the document's folder is the second one.
            DialogSeam::AnswerFile(QString());
            QTest::mouseClick(ui(dlg).saveButton(), Qt::LeftButton);
            QCOMPARE(folders(), (QStringList{"open " + first.path(), "save " + first.path(),
                                             "save " + second.path()}));
        }
    }
};

QTEST_MAIN(TestStandardDialogs)
#include "tst_standarddialogs.moc"
