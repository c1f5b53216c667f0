#pragma once

#include <QString>

// The folder the user last chose a document in with a file dialog, kept in
// pref.ini ("[Window]", "LAST-FOLDER"), so that the dialogs of a window
// without a document open there, also after a restart.
class RecentFolder {
public:
    RecentFolder() = delete;

    // The folder kept in prefPath; empty when there is none or it is gone.
    static QString Read(const QString& prefPath);
    // Keeps the folder of file; false when pref.ini cannot be written.
    static bool RememberFileIn(const QString& prefPath, const QString& file);
};
