#pragma once

#include <QByteArray>
#include <QString>

// Makes the program the user's handler of RTF files: the defaults for
// text/rtf and application/rtf in $XDG_CONFIG_HOME/mimeapps.list name its
// desktop entry. Written at every start of an installed program, so an
// association with another program is taken back each time.
//
// Only a program at a lasting place (IsLastingPlace: installed by the
// package or by hand into a system's or the user's own bin folder) makes
// itself the handler: one started from a build folder leaves the user's
// association alone, since an entry naming it would break once the folder
// is gone.
//
// An installed program has its entry (InstalledDesktopId()) in a folder of
// $XDG_DATA_DIRS, and the defaults name that one. Only while there is none,
// as for a program copied into ~/.local/bin, the program writes an entry of
// its own (PerUserDesktopId()) into $XDG_DATA_HOME/applications that starts
// the running executable; once an installed entry exists, that per-user entry
// (also one an earlier version wrote for a build folder) is removed again.
class FileAssociation {
public:
    // executablePath: the program to start with the document (made absolute).
    // iconSvg: when not empty, the program's scalable icon, written beside a
    // per-user entry (and removed with it when unchanged).
    // Returns false when something could not be written; the start-up goes on
    // either way, so callers may ignore the result. An executable that is
    // not at a lasting place writes nothing and returns true.
    static bool Register(const QString& executablePath, const QByteArray& iconSvg = {});

    // Whether executablePath (made absolute) lies in a folder programs are
    // installed into for good: /usr/bin, /usr/local/bin, /bin, or the
    // user's own ~/.local/bin or ~/bin.
    static bool IsLastingPlace(const QString& executablePath);

    // "de.sprechwerk.Sprechwerk.desktop", the entry a package installs.
    static QString InstalledDesktopId();
    // "sprechwerk.desktop", the entry a program without one writes itself.
    static QString PerUserDesktopId();
    // The installed entry's path in the first folder of $XDG_DATA_DIRS that
    // holds it; empty when none does.
    static QString InstalledEntry();
    // The entry the association uses: the installed one when it exists.
    static QString DesktopId();

    // The Exec value that starts executablePath with one file, quoted and
    // escaped as desktop entries require.
    static QString ExecLine(const QString& executablePath);

    // mimeapps.list content with our two defaults set to desktopId and every
    // other line kept as it was.
    static QByteArray WithDefaults(const QByteArray& mimeappsList, const QString& desktopId);
};
