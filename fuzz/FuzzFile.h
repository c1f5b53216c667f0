#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdlib>

#include <unistd.h>

// A file of the fuzzing process's own for targets whose code reads a path:
// in memory (/dev/shm) where there is one, so that a run does not wear
// the disk, and named after the process so that parallel jobs never share
// one.
class FuzzFile {
public:
    // A folder for this process, made on first use.
    static QString Folder() {
        static const QString folder = [] {
            const QString base = QDir(QStringLiteral("/dev/shm")).exists()
                                     ? QStringLiteral("/dev/shm")
                                     : QDir::tempPath();
            const QString dir =
                base + QStringLiteral("/sprechwerk-fuzz-") + QString::number(::getpid());
            QDir().mkpath(dir);
            // Constructed before the handler is registered, so destroyed after it ran.
            static QString removed;
            removed = dir;
            std::atexit([] { QDir(removed).removeRecursively(); });
            return dir;
        }();
        return folder;
    }

    // Writes bytes to name in Folder() and gives its path.
    static QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = Folder() + u'/' + name;
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
        return path;
    }
};
