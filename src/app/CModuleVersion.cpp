#include "app/CModuleVersion.h"

#include "Version.h"
#include "files/DocumentPath.h"

#include <QStringList>

namespace {

// "1.0.0.2" -> "Version: 1.0.0.2\n"; missing or unreadable parts count as 0.
QString versionText(const char* dotted) {
    const QStringList parts = QString::fromLatin1(dotted).split(QLatin1Char('.'));
    int numbers[4] = {};
    for (qsizetype i = 0; i < 4 && i < parts.size(); ++i)
        numbers[i] = parts.at(i).toInt();
    return QString::asprintf("Version: %d.%d.%d.%d\n", numbers[0], numbers[1], numbers[2],
                             numbers[3]);
}

} // namespace

bool CModuleVersion::Read(const QString& path) {
    m_modulePath = path;
    m_moduleFolder = DocumentPath::folder(path);
    m_fileVersion = versionText(SPRECHWERK_FILE_VERSION);
    m_productVersion = versionText(SPRECHWERK_PRODUCT_VERSION);
    return true;
}
