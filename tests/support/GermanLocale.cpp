#include "GermanLocale.h"

#include <QProcess>
#include <QStandardPaths>

#include <clocale>
#include <cstdio>

namespace {

bool decimalComma() {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    return buf[1] == ',';
}

} // namespace

GermanLocale::GermanLocale() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
        if (std::setlocale(LC_ALL, name) && decimalComma())
            return;
    }
    const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
    if (localedef.isEmpty() || !m_dir.isValid())
        return;
    const QString target = m_dir.filePath(QStringLiteral("de_DE.UTF-8"));
    QProcess::execute(localedef, {QStringLiteral("-i"), QStringLiteral("de_DE"),
                                  QStringLiteral("-f"), QStringLiteral("UTF-8"), target});
    qputenv("LOCPATH", m_dir.path().toLocal8Bit());
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") && decimalComma())
        return;
    std::setlocale(LC_ALL, "C");
}

GermanLocale::~GermanLocale() {
    std::setlocale(LC_ALL, "C");
    qunsetenv("LOCPATH");
}

bool GermanLocale::isActive() const {
    return decimalComma();
}
