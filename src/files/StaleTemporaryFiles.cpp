#include "files/StaleTemporaryFiles.h"

#include "files/ReplacingFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Removes the file name in the folder dirFd when it is a regular file that
// nobody holds locked; true when it was removed.
bool removeIfUnheld(int dirFd, const char* name) {
    // Any access will do for the lock; a file its writer made write-only
    // (it keeps the mode of the file it replaces) opens for writing.
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::openat(dirFd, name, O_RDONLY | kFlags);
    if (fd < 0 && errno == EACCES)
        fd = ::openat(dirFd, name, O_WRONLY | kFlags);
    if (fd < 0)
        return false;
    bool removed = false;
    struct stat opened {};
    struct stat named {};
    // A writer holds its lock until the file has its final name; taking
    // the lock here means that nobody writes it any more. Removing it while
    // the lock is held keeps a writer that has only just created it from
    // going on with it (it sees the name gone and takes another).
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino)
        removed = ::unlinkat(dirFd, name, 0) == 0;
    ::close(fd);
    return removed;
}

} // namespace

int StaleTemporaryFiles::Remove(const QString& folder) {
    if (folder.isEmpty())
        return 0;
    const int dirFd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(dirFd));
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)
            continue;
        if (!ReplacingFile::IsTemporaryName(QFile::decodeName(entry->d_name)))
            continue;
        removed += removeIfUnheld(::dirfd(dir.get()), entry->d_name) ? 1 : 0;
    }
    return removed;
}

int StaleTemporaryFiles::RemoveBeside(const QStringList& files) {
    QSet<QString> folders;
    int removed = 0;
    for (const QString& file : files) {
        const QString folder = QFileInfo(file).absolutePath();
        if (!folders.contains(folder)) {
            folders.insert(folder);
            removed += Remove(folder);
        }
    }
    return removed;
}
