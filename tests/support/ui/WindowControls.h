#pragma once

#include <QObject>
#include <QString>

class CReportCtrl;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;
class QToolButton;
class RichEditor;

// The main window's controls as a test reaches them: found by their object
// names, so that tests do not depend on the window's members. A control that
// is missing fails the test at once.
class WindowControls {
public:
    explicit WindowControls(const QObject& window) : m_window(&window) {}

    RichEditor* richEdit() const;
    CReportCtrl* sectionList() const;
    QComboBox* voiceCombo() const;
    QLineEdit* titleEdit() const;
    QCheckBox* hdCheck() const;
    QSlider* speedSlider() const;
    QLabel* speedLabel() const;
    QSlider* fontSizeSlider() const;
    QLabel* fontSizeLabel() const;
    QPushButton* okButton() const;
    QLabel* statusText() const;
    // The box the status text scrolls in.
    QWidget* statusBox() const;
    // A paid run's estimate, under the list.
    QLabel* estimateText() const;
    QPushButton* titleButton() const;
    QPushButton* cancelButton() const;
    QPushButton* voiceButton() const;
    QPushButton* saveButton() const;
    QPushButton* loadButton() const;
    QPushButton* setupButton() const;
    QPushButton* audiobookButton() const;
    QPushButton* probeButton() const;
    QToolButton* helpButton() const;
    QProgressBar* progress() const;
    QLabel* engineLabel() const;
    QTimer* autoSaveTimer() const;

private:
    template <typename T> T* find(const char* name) const;

    const QObject* m_window;
};

// The controls of window.
inline WindowControls ui(const QObject& window) {
    return WindowControls(window);
}
