#include "app/ui/DialogSeam.h"

#include "Version.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace {

struct SeamState {
    bool answering = false;
    std::deque<QMessageBox::StandardButton> messages;
    std::deque<QString> files;
    std::deque<std::function<int(QDialog*)>> dialogs;
    std::deque<DialogSeam::Shown> shown;
    // The dialogs shown now, innermost last.
    std::vector<QPointer<QDialog>> open;
    bool ending = false;
};

SeamState& state() {
    static SeamState s;
    return s;
}

// Runs dialog modally, known as open while it runs, so that CloseAllForEnd
// can close it.
int execTracked(QDialog* dialog) {
    SeamState& s = state();
    s.open.emplace_back(dialog);
    const int result = dialog->exec();
    s.open.pop_back();
    return result;
}

// A file dialog, or while answering the next queued file name; it goes into
// the log as "save" or "open".
QString fileName(QWidget* parent, bool save, const QString& filter, const QString& defaultSuffix,
                 const QString& folder) {
    SeamState& s = state();
    s.shown.push_back({save ? QStringLiteral("save") : QStringLiteral("open"), filter, {}, folder});
    if (s.ending)
        return {};
    if (s.answering) {
        if (s.files.empty())
            return {};
        QString answer = s.files.front();
        s.files.pop_front();
        return answer;
    }
    const std::unique_ptr<QFileDialog> dialog =
        DialogSeam::FileDialog(parent, save, filter, defaultSuffix, folder);
    if (execTracked(dialog.get()) != QDialog::Accepted || s.ending ||
        dialog->selectedFiles().isEmpty())
        return {};
    return dialog->selectedFiles().constFirst();
}

} // namespace

QMessageBox::StandardButton DialogSeam::Message(QWidget* parent, const QString& text,
                                                const QString& caption, Icon icon,
                                                QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton) {
    SeamState& s = state();
    s.shown.push_back({QStringLiteral("message"), text, caption, {}});
    // While the program ends, a box is not shown: it counts as cancelled.
    const QMessageBox::StandardButton unanswered =
        buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::NoButton;
    if (s.ending)
        return unanswered;
    if (s.answering) {
        if (s.messages.empty()) {
            qWarning("DialogSeam: unanswered message box: %s", qPrintable(text));
            return buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::Ok;
        }
        const QMessageBox::StandardButton answer = s.messages.front();
        s.messages.pop_front();
        return answer;
    }
    const std::unique_ptr<QMessageBox> box =
        MessageBox(parent, text, caption, icon, buttons, defaultButton);
    const int answer = execTracked(box.get());
    return s.ending ? unanswered : static_cast<QMessageBox::StandardButton>(answer);
}

std::unique_ptr<QMessageBox> DialogSeam::MessageBox(QWidget* parent, const QString& text,
                                                    const QString& caption, Icon icon,
                                                    QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton defaultButton) {
    QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
    switch (icon) {
    case Icon::Error:
        boxIcon = QMessageBox::Critical;
        break;
    case Icon::Information:
        boxIcon = QMessageBox::Information;
        break;
    case Icon::Question:
        boxIcon = QMessageBox::Question;
        break;
    case Icon::Warning:
        boxIcon = QMessageBox::Warning;
        break;
    case Icon::None:
        break;
    }
    auto box = std::make_unique<QMessageBox>(boxIcon, caption, text, buttons, parent);
    const std::pair<QMessageBox::StandardButton, const char*> german[] = {
        {QMessageBox::Save, "Speichern"},   {QMessageBox::Discard, "Verwerfen"},
        {QMessageBox::Cancel, "Abbrechen"}, {QMessageBox::Yes, "Ja"},
        {QMessageBox::No, "Nein"},          {QMessageBox::Ok, "OK"}};
    for (const auto& [button, label] : german) {
        if (QAbstractButton* b = box->button(button))
            b->setText(QString::fromUtf8(label));
    }
    if (defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(defaultButton);
    return box;
}

void DialogSeam::AppMessage(QWidget* parent, const QString& text) {
    Message(parent, text, ApplicationTitle(), Icon::None, QMessageBox::Ok);
}

QString DialogSeam::ApplicationTitle() {
    return QStringLiteral(SPRECHWERK_NAME);
}

QString DialogSeam::SaveFileName(QWidget* parent, const QString& filter,
                                 const QString& defaultSuffix, const QString& folder) {
    return fileName(parent, true, filter, defaultSuffix, folder);
}

QString DialogSeam::OpenFileName(QWidget* parent, const QString& filter, const QString& folder) {
    return fileName(parent, false, filter, QStringLiteral("rtf"), folder);
}

std::unique_ptr<QFileDialog> DialogSeam::FileDialog(QWidget* parent, bool save,
                                                    const QString& filter,
                                                    const QString& defaultSuffix,
                                                    const QString& folder) {
    // A QFileDialog itself (not a class of ours derived from it) and no
    // DontUseNativeDialog: the platform's theme shows the desktop's own
    // dialog where it has one.
    auto dialog = std::make_unique<QFileDialog>(parent);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setNameFilters(filter.split(QStringLiteral(";;")));
    dialog->setDefaultSuffix(defaultSuffix);
    if (!folder.isEmpty())
        dialog->setDirectory(folder);
    return dialog;
}

int DialogSeam::Exec(QDialog* dialog) {
    SeamState& s = state();
    s.shown.push_back({QStringLiteral("dialog"), dialog->windowTitle(), {}, {}});
    if (s.ending)
        return QDialog::Rejected;
    if (s.answering) {
        if (s.dialogs.empty()) {
            qWarning("DialogSeam: unanswered dialog: %s", qPrintable(dialog->windowTitle()));
            return QDialog::Rejected;
        }
        auto answer = std::move(s.dialogs.front());
        s.dialogs.pop_front();
        return answer(dialog);
    }
    const int result = execTracked(dialog);
    return s.ending ? int(QDialog::Rejected) : result;
}

void DialogSeam::CloseAllForEnd() {
    SeamState& s = state();
    s.ending = true;
    const auto opened = [&s](const QWidget* widget) {
        return std::any_of(s.open.begin(), s.open.end(),
                           [widget](const QPointer<QDialog>& d) { return d.data() == widget; });
    };
    // A box one of them opened in turn (a file dialog asking whether to
    // replace a file) first; each closes its own event loop, and the loops
    // return one after the other once the caller is back in the innermost.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (!dialog || !dialog->isVisible() || opened(dialog))
            continue;
        for (const QWidget* up = dialog->parentWidget(); up; up = up->parentWidget()) {
            if (opened(up)) {
                dialog->done(QDialog::Rejected);
                break;
            }
        }
    }
    for (auto it = s.open.rbegin(); it != s.open.rend(); ++it) {
        if (QDialog* dialog = it->data())
            dialog->done(QDialog::Rejected);
    }
}

bool DialogSeam::IsEnding() {
    return state().ending;
}

void DialogSeam::SetAnswering(bool on) {
    state().answering = on;
}

void DialogSeam::AnswerMessage(QMessageBox::StandardButton button) {
    state().messages.push_back(button);
}

void DialogSeam::AnswerFile(const QString& path) {
    state().files.push_back(path);
}

void DialogSeam::AnswerDialog(std::function<int(QDialog*)> answer) {
    state().dialogs.push_back(std::move(answer));
}

std::deque<DialogSeam::Shown>& DialogSeam::ShownLog() {
    return state().shown;
}

int DialogSeam::PendingAnswers() {
    const SeamState& s = state();
    return static_cast<int>(s.messages.size() + s.files.size() + s.dialogs.size());
}

void DialogSeam::Reset() {
    SeamState& s = state();
    s.messages.clear();
    s.files.clear();
    s.dialogs.clear();
    s.shown.clear();
    s.ending = false;
}
