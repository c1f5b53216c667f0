#include "PandocFiles.h"

#include "TestFiles.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtDebug>

bool havePandoc() {
    return !QStandardPaths::findExecutable(QStringLiteral("pandoc")).isEmpty();
}

bool writeDocument(const QString& path, const QString& markdown, const QString& title) {
    const QString ending = QFileInfo(path).suffix().toLower();
    if (ending == QLatin1String("md") || ending == QLatin1String("txt"))
        return writeFile(path, markdown.toUtf8());
    QProcess pandoc;
    pandoc.start(QStringLiteral("pandoc"),
                 {QStringLiteral("--standalone"), QStringLiteral("--from"),
                  QStringLiteral("markdown"), QStringLiteral("--metadata"),
                  QStringLiteral("title=") + title, QStringLiteral("--output"), path});
    if (!pandoc.waitForStarted(30000))
        return false;
    pandoc.write(markdown.toUtf8());
    pandoc.closeWriteChannel();
    if (!pandoc.waitForFinished(60000) || pandoc.exitCode() != 0) {
        qWarning() << "pandoc:" << pandoc.readAllStandardError();
        return false;
    }
    return QFileInfo(path).size() > 0;
}
