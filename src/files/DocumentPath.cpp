#include "files/DocumentPath.h"

QString DocumentPath::folder(const QString& path) {
    // lastIndexOf gives -1 without a '/', so left(0) is the empty folder.
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString DocumentPath::name(const QString& path) {
    const QString fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return fileName.left(qMax<qsizetype>(0, fileName.size() - 4));
}
