#pragma once

#include <QList>
#include <QRect>
#include <QString>

// The main window's place on the screen and the section list's column
// widths, kept in pref.ini (section "Window") from one start to the next.
//
//   [Window]
//   GEOMETRY=x,y,width,height    the window when not maximised, in pixels
//   MAXIMIZED=0|1
//   COLUMNS=w1,w2,w3,w4,w5       the list's column widths, in pixels
//
// An entry that is missing or cannot be read is left out, so that the
// window uses its defaults for it.
class WindowState {
public:
    QRect geometry; // null when there is none
    bool maximized = false;
    QList<int> columns; // empty when there are none

    static WindowState Read(const QString& prefPath);
    // Writes every entry that is set. On failure returns false with an
    // errno-style *errorCode.
    bool Write(const QString& prefPath, int* errorCode = nullptr) const;

    // "10,20,30" to {10, 20, 30}; nothing when an item is no number or
    // the count differs from count (any count when count is -1).
    static QList<int> Numbers(const QString& text, int count = -1);
};
