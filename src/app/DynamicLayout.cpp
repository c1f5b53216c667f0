#include "app/DynamicLayout.h"

#include <algorithm>
#include <cmath>

QRect DynamicLayout::FromDialogUnits(int x, int y, int w, int h) {
    return QRect(
        static_cast<int>(std::lround(x * kUnitX)), static_cast<int>(std::lround(y * kUnitY)),
        static_cast<int>(std::lround(w * kUnitX)), static_cast<int>(std::lround(h * kUnitY)));
}

QSize DynamicLayout::FromDialogUnits(int w, int h) {
    return QSize(static_cast<int>(std::lround(w * kUnitX)),
                 static_cast<int>(std::lround(h * kUnitY)));
}

QRect DynamicLayout::Place(const Item& item, int dx, int dy) {
    dx = std::max(0, dx);
    dy = std::max(0, dy);
    const int moveX = dx * item.moveX / 100;
    const int moveY = dy * item.moveY / 100;
    const int growX = dx * item.sizeX / 100;
    const int growY = dy * item.sizeY / 100;
    return QRect(item.base.x() + moveX, item.base.y() + moveY, item.base.width() + growX,
                 item.base.height() + growY);
}
