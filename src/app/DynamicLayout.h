#pragma once

#include <QRect>
#include <QSize>

#include <vector>

// Places controls given in dialog units and moves or grows each by a
// percentage of the window's growth beyond its template size.
class DynamicLayout {
public:
    // Dialog units to pixels for the template font (8 pt at 96 dpi).
    static constexpr double kUnitX = 1.5;
    static constexpr double kUnitY = 1.625;

    struct Item {
        QRect base;                                     // pixels at the template size
        int moveX = 0, moveY = 0, sizeX = 0, sizeY = 0; // percent
    };

    static QRect FromDialogUnits(int x, int y, int w, int h);
    static QSize FromDialogUnits(int w, int h);

    // The rectangle of item for a window grown by (dx, dy) pixels.
    static QRect Place(const Item& item, int dx, int dy);
};
