#include "settings/Settings.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The base-directory rule: a relative value is invalid and must be ignored.
QString xdgDir(const char* variable, const QString& fallbackBelowHome) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::homePath() + QLatin1Char('/') + fallbackBelowHome;
}

} // namespace

QString Settings::PrefPath(const QString& executableDir) {
    const QString portable = QDir(executableDir).filePath(QStringLiteral("pref.ini"));
    if (QFileInfo(portable).isFile())
        return portable;
    return ConfigHome() + QStringLiteral("/sprechwerk/pref.ini");
}

QString Settings::ConfigHome() {
    return xdgDir("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString Settings::CacheHome() {
    return xdgDir("XDG_CACHE_HOME", QStringLiteral(".cache"));
}

QString Settings::DataHome() {
    return xdgDir("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QStringList Settings::DataDirs() {
    QStringList dirs;
    for (const QString& dir :
         qEnvironmentVariable("XDG_DATA_DIRS").split(u':', Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir))
            dirs << QDir::cleanPath(dir);
    }
    if (dirs.isEmpty())
        dirs << QStringLiteral("/usr/local/share") << QStringLiteral("/usr/share");
    return dirs;
}
