#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// Writes a file whose name the program chose itself (MP3 files, the
// auto-save copy): the bytes go into a new temporary file in the same
// folder, which commit() renames over the name. Whatever stood at the name
// is replaced, never written through: a symbolic link there (one an
// unpacked archive brought along, say) is replaced by the new file and its
// target stays untouched; so does a file with other hard links. A regular
// file at the name keeps its permissions; a new file gets the usual ones
// (0666 less the umask). Readers see the old file or the new one, never a
// torn one.
//
// The temporary file is named ".sprechwerk-<random>.tmp" (IsTemporaryName)
// and locked (flock) for as long as it is open, so that a later run can
// tell the leftovers of a killed one, which nobody holds, from a file
// another process is still writing (StaleTemporaryFiles).
class ReplacingFile {
public:
    explicit ReplacingFile(QString path);
    ~ReplacingFile(); // drops the temporary file unless committed
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the temporary file; false when the folder does not take it.
    bool open();
    // False when the data cannot be written; the temporary file is gone then.
    bool write(const QByteArray& data);
    // Moves where the next write goes to offset bytes from the start, for
    // formats that fill in a length before the data once these are written
    // (MP4); false, and the temporary file gone, when that fails.
    bool seek(qint64 offset);
    // Puts the written file in place under the name; false (and nothing
    // changed at the name, no temporary file left) when any step failed.
    bool commit();
    void cancelWriting();

    // The system error number of the first failure, 0 when none.
    int error() const { return m_errno; }
    // The cause of the first failure in German with the folder
    // (WriteFailure), e.g. "Kein Speicherplatz mehr in „…“."; empty when
    // nothing failed.
    QString errorText() const;

    // Whether a file name is one this class gives its temporary files.
    static bool IsTemporaryName(QStringView name);

    // --- for tests ---
    // While set, writing any file in folder fails with the system error
    // number error (errno) once the temporary file is open, as a full disk,
    // a used-up quota or a failing drive would make it fail. 0 ends it.
    static void FailWritesInFolderForTests(const QString& folder, int error);

private:
    bool fail(int error);

    QString m_path;
    QByteArray m_tempPath;
    int m_fd = -1;
    bool m_failed = false;
    int m_errno = 0;
};
