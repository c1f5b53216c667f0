#include "WindowControls.h"

#include "controls/ui/CReportCtrl.h"
#include "document/ui/RichEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>

template <typename T> T* WindowControls::find(const char* name) const {
    T* control = m_window->findChild<T*>(QString::fromLatin1(name));
    if (!control)
        qFatal("The window has no control named %s of the expected kind", name);
    return control;
}

RichEditor* WindowControls::richEdit() const {
    return find<RichEditor>("richEdit");
}
CReportCtrl* WindowControls::sectionList() const {
    return find<CReportCtrl>("sectionList");
}
QComboBox* WindowControls::voiceCombo() const {
    return find<QComboBox>("voiceCombo");
}
QLineEdit* WindowControls::titleEdit() const {
    return find<QLineEdit>("titleEdit");
}
QCheckBox* WindowControls::hdCheck() const {
    return find<QCheckBox>("hdCheck");
}
QSlider* WindowControls::speedSlider() const {
    return find<QSlider>("speedSlider");
}
QLabel* WindowControls::speedLabel() const {
    return find<QLabel>("speedLabel");
}
QSlider* WindowControls::fontSizeSlider() const {
    return find<QSlider>("fontSizeSlider");
}
QLabel* WindowControls::fontSizeLabel() const {
    return find<QLabel>("fontSizeLabel");
}
QPushButton* WindowControls::okButton() const {
    return find<QPushButton>("okButton");
}
QLabel* WindowControls::statusText() const {
    return find<QLabel>("statusText");
}
QWidget* WindowControls::statusBox() const {
    return find<QWidget>("statusBox");
}
QLabel* WindowControls::estimateText() const {
    return find<QLabel>("estimateText");
}
QPushButton* WindowControls::titleButton() const {
    return find<QPushButton>("titleButton");
}
QPushButton* WindowControls::cancelButton() const {
    return find<QPushButton>("cancelButton");
}
QPushButton* WindowControls::voiceButton() const {
    return find<QPushButton>("voiceButton");
}
QPushButton* WindowControls::saveButton() const {
    return find<QPushButton>("saveButton");
}
QPushButton* WindowControls::loadButton() const {
    return find<QPushButton>("loadButton");
}
QPushButton* WindowControls::audiobookButton() const {
    return find<QPushButton>("audiobookButton");
}
QPushButton* WindowControls::probeButton() const {
    return find<QPushButton>("probeButton");
}
QPushButton* WindowControls::setupButton() const {
    return find<QPushButton>("setupButton");
}
QToolButton* WindowControls::helpButton() const {
    return find<QToolButton>("helpButton");
}
QProgressBar* WindowControls::progress() const {
    return find<QProgressBar>("progress");
}
QLabel* WindowControls::engineLabel() const {
    return find<QLabel>("engineLabel");
}
QTimer* WindowControls::autoSaveTimer() const {
    return find<QTimer>("autoSaveTimer");
}
