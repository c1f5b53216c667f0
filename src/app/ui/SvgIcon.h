#pragma once

#include <QIcon>
#include <QString>

// Icons drawn from the program's SVG files by Qt SVG itself, at whatever
// size they are shown. A plain QIcon of an SVG file needs Qt's SVG icon
// plugin, which nothing the program links brings along, so an installed
// package would show no icons on a machine without it.
class SvgIcon {
public:
    // The icon of an SVG file or resource; a null icon when it cannot be
    // read as SVG.
    static QIcon Load(const QString& path);
};
