#pragma once

#include <QString>
#include <QStringList>

// The temporary files a killed run left behind (ReplacingFile writes every
// file of the program through one beside it): a process ended with SIGKILL
// or by a crash cannot remove them. The next run in the folder does.
class StaleTemporaryFiles {
public:
    StaleTemporaryFiles() = delete;

    // Removes from folder (not from its subfolders) the program's own
    // temporary files (ReplacingFile::IsTemporaryName, regular files, no
    // links) that no running process holds; a file some process still
    // writes is locked and stays, as does everything else. Returns how many
    // were removed.
    static int Remove(const QString& folder);
    // Remove for each folder the files lie in, once per folder.
    static int RemoveBeside(const QStringList& files);
};
