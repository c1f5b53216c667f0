#pragma once

#include <QByteArray>
#include <QString>

// Writes a file whose name the program chose itself (MP3 files, the
// auto-save copy): the bytes go into a new temporary file in the same
// folder, which commit() renames over the name. Whatever stood at the name
// is replaced, never written through: a symbolic link there (one an
// unpacked archive brought along, say) is replaced by the new file and its
// target stays untouched; so does a file with other hard links. A regular
// file at the name keeps its permissions; a new file gets the usual ones
// (0666 less the umask). Readers see the old file or the new one, never a
// torn one.
class ReplacingFile {
public:
    explicit ReplacingFile(QString path);
    ~ReplacingFile(); // drops the temporary file unless committed
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the temporary file; false when the folder does not take it.
    bool open();
    bool write(const QByteArray& data);
    // Puts the written file in place under the name; false (and nothing
    // changed at the name) when any step failed.
    bool commit();
    void cancelWriting();
    QString errorString() const { return m_error; }

private:
    bool fail(int error);

    QString m_path;
    QByteArray m_tempPath;
    int m_fd = -1;
    bool m_failed = false;
    QString m_error;
};
