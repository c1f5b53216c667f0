#pragma once

#include <QMessageBox>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

class QDialog;
class QFileDialog;
class QWidget;

// Every modal dialog of the program goes through here, so that tests can
// answer dialogs in advance instead of waiting on them.
class DialogSeam {
public:
    enum class Icon { None, Error, Information, Question, Warning };

    struct Shown {
        QString kind; // "message", "save", "open", "dialog"
        QString text;
        QString caption;
        QString folder; // a file dialog's: where it opens
    };

    // A message box; returns the button pressed.
    static QMessageBox::StandardButton
    Message(QWidget* parent, const QString& text, const QString& caption, Icon icon,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    // The box Message shows, German buttons and all, not yet shown.
    static std::unique_ptr<QMessageBox>
    MessageBox(QWidget* parent, const QString& text, const QString& caption, Icon icon,
               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    // A message box with an OK button captioned with the application title.
    static void AppMessage(QWidget* parent, const QString& text);
    // The application title: the program's name, as the window and the
    // desktop name it (not the executable's file name).
    static QString ApplicationTitle();

    // File dialogs, opening in folder (empty: the current folder); an empty
    // result means cancelled. The desktop's own dialog where the platform
    // offers one, else Qt's (in German with StandardDialogTexts), which asks
    // before replacing a file.
    static QString SaveFileName(QWidget* parent, const QString& filter,
                                const QString& defaultSuffix, const QString& folder = {});
    static QString OpenFileName(QWidget* parent, const QString& filter, const QString& folder = {});
    // The file dialog SaveFileName (save) or OpenFileName shows, not yet shown.
    static std::unique_ptr<QFileDialog> FileDialog(QWidget* parent, bool save,
                                                   const QString& filter,
                                                   const QString& defaultSuffix,
                                                   const QString& folder);

    // Runs a modal dialog; returns its result code.
    static int Exec(QDialog* dialog);

    // The program ends (a signal): every dialog and box open now closes
    // unanswered, as if cancelled (also a box one of them opened in turn),
    // and from now on none is shown any more:
    // a message box answers Cancel (NoButton where it has none), a file
    // dialog an empty name, a dialog Rejected. The callers' event loops
    // return once control is back in them.
    static void CloseAllForEnd();
    static bool IsEnding();

    // --- for tests ---
    // While answering is on, a dialog without a queued answer is a test
    // error: it is recorded and answered with Cancel/empty instead of
    // blocking.
    static void SetAnswering(bool on);
    static void AnswerMessage(QMessageBox::StandardButton button);
    static void AnswerFile(const QString& path);
    // The function gets the dialog before it would be shown and returns the
    // result code (it may fill the dialog's fields and press its buttons).
    static void AnswerDialog(std::function<int(QDialog*)> answer);
    static std::deque<Shown>& ShownLog();
    static int PendingAnswers();
    // Forgets the answers and the log, and ends IsEnding.
    static void Reset();
};
