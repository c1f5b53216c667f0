#include "files/ReplacingFile.h"

#include "files/WriteFailure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kTempPrefix[] = ".sprechwerk-";
constexpr char kTempSuffix[] = ".tmp";

// The failure tests inject: a folder (cleaned, as QDir gives it) and an errno.
struct Injected {
    QMutex mutex;
    QString folder;
    int error = 0;
};

Injected& injected() {
    static Injected state;
    return state;
}

int injectedErrorFor(const QString& path) {
    Injected& state = injected();
    const QMutexLocker lock(&state.mutex);
    if (state.error == 0)
        return 0;
    return QDir::cleanPath(QFileInfo(path).absolutePath()) == state.folder ? state.error : 0;
}

} // namespace

ReplacingFile::ReplacingFile(QString path) : m_path(std::move(path)) {}

ReplacingFile::~ReplacingFile() {
    cancelWriting();
}

bool ReplacingFile::fail(int error) {
    m_failed = true;
    if (m_errno == 0)
        m_errno = error;
    errno = error; // for callers that report the system's error number
    return false;
}

QString ReplacingFile::errorText() const {
    return m_failed ? WriteFailure::Text(m_errno, m_path) : QString();
}

bool ReplacingFile::IsTemporaryName(QStringView name) {
    const qsizetype prefix = qsizetype(sizeof kTempPrefix) - 1;
    const qsizetype suffix = qsizetype(sizeof kTempSuffix) - 1;
    if (name.size() <= prefix + suffix || !name.startsWith(QLatin1String(kTempPrefix)) ||
        !name.endsWith(QLatin1String(kTempSuffix)))
        return false;
    // The random part: a 64-bit number in base 36, at most 13 digits.
    const QStringView random = name.mid(prefix, name.size() - prefix - suffix);
    if (random.size() > 13)
        return false;
    for (const QChar c : random) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z')))
            return false;
    }
    return true;
}

void ReplacingFile::FailWritesInFolderForTests(const QString& folder, int error) {
    Injected& state = injected();
    const QMutexLocker lock(&state.mutex);
    state.folder = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    state.error = error;
}

bool ReplacingFile::open() {
    cancelWriting();
    m_failed = false;
    m_errno = 0;
    // A folder at the name could not be replaced; say so before anything
    // is written.
    struct stat existing {};
    const bool exists = ::lstat(QFile::encodeName(m_path).constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return fail(EISDIR);
    // A short name of its own, so that a target name near the length limit
    // still leaves room for it.
    const QByteArray folder = QFile::encodeName(QFileInfo(m_path).absolutePath());
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        const QByteArray candidate =
            folder + '/' + kTempPrefix +
            QByteArray::number(QRandomGenerator::global()->generate64(), 36) + kTempSuffix;
        const int fd = ::open(candidate.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno != EEXIST)
                return fail(errno);
            continue;
        }
        // Held while the file is open, so that nobody takes it for the
        // leftover of a killed run. Between the creation and the lock a
        // cleaner may have removed it: then it has no name any more, and
        // the next name is tried.
        // A file system without locks (some network ones) keeps the file
        // unlocked; a cleaner cannot lock it either and leaves it alone.
        int locked;
        do
            locked = ::flock(fd, LOCK_EX);
        while (locked != 0 && errno == EINTR);
        const bool unlockable = locked != 0 && (errno == ENOLCK || errno == EOPNOTSUPP);
        struct stat st {};
        if ((locked != 0 && !unlockable) || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        m_fd = fd;
        m_tempPath = candidate;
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
    // What could not be written is dropped at once: on a full disk its
    // space is needed.
    const auto failWriting = [this](int error) {
        cancelWriting();
        return fail(error);
    };
    if (const int error = injectedErrorFor(m_path))
        return failWriting(error);
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(m_fd, p, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return failWriting(errno);
        }
        p += written;
        left -= written;
    }
    return true;
}

bool ReplacingFile::seek(qint64 offset) {
    if (m_fd < 0 || m_failed)
        return false;
    if (offset < 0 || ::lseek(m_fd, off_t(offset), SEEK_SET) < 0) {
        const int error = offset < 0 ? EINVAL : errno;
        cancelWriting();
        return fail(error);
    }
    return true;
}

bool ReplacingFile::commit() {
    if (m_fd < 0 || m_failed) {
        cancelWriting();
        if (!m_failed)
            return fail(EBADF);
        return false;
    }
    int error = injectedErrorFor(m_path);
    // Where the space runs out only when the data reach the disk (network
    // file systems, delayed allocation), fsync says so.
    if (!error && ::fsync(m_fd) != 0)
        error = errno;
    // rename() replaces the directory entry itself: a link at the name is
    // exchanged for the new file, not followed. The file stays locked until
    // it has its final name.
    if (!error && ::rename(m_tempPath.constData(), QFile::encodeName(m_path).constData()) != 0)
        error = errno;
    if (error) {
        cancelWriting();
        return fail(error);
    }
    m_tempPath.clear();
    ::close(m_fd); // the data are on the disk already
    m_fd = -1;
    return true;
}

void ReplacingFile::cancelWriting() {
    if (!m_tempPath.isEmpty()) {
        // Removed while still locked, so no cleaner sees it unheld.
        ::unlink(m_tempPath.constData());
        m_tempPath.clear();
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
