#pragma once

#include "app/DynamicLayout.h"

#include <vector>

class CTalvoraDlg;
class QWidget;

// Builds the main window's controls as its template lays them out: kind,
// text, position in dialog units and how each moves or grows with the window.
class MainWindowTemplate {
public:
    struct Placed {
        QWidget* widget;
        DynamicLayout::Item item;
    };

    // Creates every control as a child of the window, in tab order, and
    // returns where each goes at the template size.
    static std::vector<Placed> Create(CTalvoraDlg& w);
};
