#pragma once

#include <QString>
#include <QStringList>

// Where the program keeps its settings file and its per-user files.
class Settings {
public:
    // pref.ini beside the executable when one already stands there (a
    // portable installation), otherwise $XDG_CONFIG_HOME/sprechwerk/pref.ini.
    static QString PrefPath(const QString& executableDir);

    // $XDG_CONFIG_HOME, or ~/.config when it is unset, empty or relative.
    static QString ConfigHome();
    // $XDG_CACHE_HOME, or ~/.cache when it is unset, empty or relative.
    static QString CacheHome();
    // $XDG_DATA_HOME, or ~/.local/share when it is unset, empty or relative.
    static QString DataHome();
    // The folders of $XDG_DATA_DIRS in their order, relative ones left out;
    // /usr/local/share and /usr/share when none is left.
    static QStringList DataDirs();
};
