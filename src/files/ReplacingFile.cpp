#include "files/ReplacingFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

ReplacingFile::ReplacingFile(QString path) : m_path(std::move(path)) {}

ReplacingFile::~ReplacingFile() {
    cancelWriting();
}

bool ReplacingFile::fail(int error) {
    m_failed = true;
    if (m_error.isEmpty())
        m_error = QString::fromLocal8Bit(std::strerror(error));
    errno = error; // for callers that report the system's error number
    return false;
}

bool ReplacingFile::open() {
    cancelWriting();
    m_failed = false;
    m_error.clear();
    // A folder at the name could not be replaced; say so before anything
    // is written.
    struct stat existing {};
    const bool exists = ::lstat(QFile::encodeName(m_path).constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return fail(EISDIR);
    // A short name of its own, so that a target name near the length limit
    // still leaves room for it.
    const QByteArray folder = QFile::encodeName(QFileInfo(m_path).absolutePath());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray candidate =
            folder + "/.sprechwerk-" +
            QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
        m_fd = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0666);
        if (m_fd >= 0) {
            m_tempPath = candidate;
            break;
        }
        if (errno != EEXIST)
            return fail(errno);
    }
    if (m_fd < 0)
        return fail(EEXIST);
    // A regular file at the name keeps its permissions, as an editor's save
    // would keep them.
    if (exists && S_ISREG(existing.st_mode) && ::fchmod(m_fd, existing.st_mode & 07777) != 0) {
        const int error = errno;
        cancelWriting();
        return fail(error);
    }
    return true;
}

bool ReplacingFile::write(const QByteArray& data) {
    if (m_fd < 0 || m_failed)
        return false;
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(m_fd, p, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        p += written;
        left -= written;
    }
    return true;
}

bool ReplacingFile::commit() {
    if (m_fd < 0 || m_failed) {
        cancelWriting();
        return false;
    }
    int error = 0;
    if (::fsync(m_fd) != 0)
        error = errno;
    if (::close(m_fd) != 0 && !error)
        error = errno;
    m_fd = -1;
    // rename() replaces the directory entry itself: a link at the name is
    // exchanged for the new file, not followed.
    if (!error && ::rename(m_tempPath.constData(), QFile::encodeName(m_path).constData()) != 0)
        error = errno;
    if (error) {
        ::unlink(m_tempPath.constData());
        m_tempPath.clear();
        return fail(error);
    }
    m_tempPath.clear();
    return true;
}

void ReplacingFile::cancelWriting() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempPath.isEmpty()) {
        ::unlink(m_tempPath.constData());
        m_tempPath.clear();
    }
}
