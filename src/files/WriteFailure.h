#pragma once

#include <QString>

// Why a file could not be written, in German and in words, naming the
// folder the file was to go to: the text every place that writes files
// shows (the status line, the error box, the batch commands' standard
// error, saves and the auto-save), instead of a bare number.
class WriteFailure {
public:
    WriteFailure() = delete;

    // The cause of the system error number error (errno) for the file path,
    // e.g. "Kein Speicherplatz mehr in „/home/anna/Bücher“." for ENOSPC.
    static QString Text(int error, const QString& path);
};
