#include "SmallFilesystem.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

QByteArray options(qint64 bytes) {
    return "size=" + QByteArray::number(bytes) + ",mode=0777";
}

} // namespace

SmallFilesystem::SmallFilesystem(qint64 bytes) : m_bytes(bytes) {
    if (!m_dir.isValid()) {
        m_reason = QStringLiteral("no temporary folder to mount on");
        return;
    }
    const QByteArray where = QFile::encodeName(m_dir.path());
    if (::mount("sprechwerk-test", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options(bytes).constData()) != 0) {
        m_reason = QStringLiteral("cannot mount a tmpfs of %1 bytes on %2 (%3); needs root or "
                                  "CAP_SYS_ADMIN")
                       .arg(bytes)
                       .arg(m_dir.path(), QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;
}

SmallFilesystem::~SmallFilesystem() {
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

bool SmallFilesystem::fillLeaving(qint64 left) {
    if (!m_mounted)
        return false;
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(m_dir.path()).constData(), &fs) != 0)
        return false;
    const qint64 free = qint64(fs.f_bavail) * qint64(fs.f_frsize);
    qint64 fill = free - left;
    if (fill <= 0)
        return true;
    const int fd = ::open(QFile::encodeName(filePath(QStringLiteral(".fuellung"))).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::vector<char> block(4096, 'x');
    bool ok = true;
    while (fill > 0) {
        const size_t n = size_t(std::min<qint64>(fill, qint64(block.size())));
        const ssize_t written = ::write(fd, block.data(), n);
        if (written <= 0) {
            ok = errno == ENOSPC;
            break;
        }
        fill -= written;
    }
    ::close(fd);
    return ok;
}

bool SmallFilesystem::makeReadOnly() {
    if (!m_mounted)
        return false;
    return ::mount("sprechwerk-test", QFile::encodeName(m_dir.path()).constData(), "tmpfs",
                   MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                   options(m_bytes).constData()) == 0;
}
