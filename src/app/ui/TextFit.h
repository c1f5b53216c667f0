#pragma once

#include <QSize>
#include <QStringList>

class QWidget;

// Room for a control's whole text in the font it has. Dialogs placed by hand
// from a template get the template's sizes, which suit the font the
// template was drawn for; these widen what a text needs beyond them.
class TextFit {
public:
    TextFit() = delete;

    // The width control needs to show each of texts whole (its own text when
    // texts is empty): a check box's or a one-line label's size hint, a push
    // button's text and icon inside its frame, a drop-down list's longest
    // entry. 0 for other widgets and for labels that wrap their text.
    static int Width(QWidget* control, const QStringList& texts = {});

    // Widens control to Width() where it is narrower; its left edge stays.
    static void Widen(QWidget* control, const QStringList& texts = {});

    // For a dialog whose controls are placed by hand: widens every control
    // that shows a text, lets each label and check box grow to the height
    // its text needs at that width (what lies below it moves down as far)
    // and returns the dialog's size: templateSize, or more where a control
    // needs it, with margin to the right of and below every control.
    static QSize FitChildren(QWidget* dialog, const QSize& templateSize, int margin);
};
