#pragma once

#include <QString>
#include <QTemporaryDir>

// A folder on a file system of its own, a few hundred KB large, for tests
// of full disks and read-only drives: a tmpfs mounted with size= for as
// long as the object lives. Mounting needs the right to (root, as in CI);
// where it is missing, mounted() is false and reason() says why, so the
// test can skip with that reason and rely on an injected write failure.
class SmallFilesystem {
public:
    explicit SmallFilesystem(qint64 bytes = 256 * 1024);
    ~SmallFilesystem(); // unmounts
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;

    bool mounted() const { return m_mounted; }
    QString reason() const { return m_reason; }
    // The mounted folder (no trailing '/').
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // Fills the file system with a file of its own until about left bytes
    // (rounded to its blocks) are free.
    bool fillLeaving(qint64 left);
    // Mounts it again read-only, with what it holds.
    bool makeReadOnly();

private:
    QTemporaryDir m_dir;
    qint64 m_bytes = 0;
    bool m_mounted = false;
    QString m_reason;
};
