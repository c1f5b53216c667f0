#include "settings/RecentFolder.h"

#include "settings/ProfileFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kSection = QStringLiteral("Window");
const QString kKey = QStringLiteral("LAST-FOLDER");

} // namespace

QString RecentFolder::Read(const QString& prefPath) {
    const QString folder = ProfileFile::ReadString(prefPath, kSection, kKey);
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

bool RecentFolder::RememberFileIn(const QString& prefPath, const QString& file) {
    const QString folder = QDir::cleanPath(QFileInfo(file).absolutePath());
    if (folder == Read(prefPath))
        return true;
    return ProfileFile::WriteString(prefPath, kSection, kKey, folder, nullptr);
}
