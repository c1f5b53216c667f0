#include "app/CommandLine.h"

#include "files/DocumentPath.h"

#include <QDir>
#include <QFileInfo>

CommandLine::DocumentArgument CommandLine::parse(const QStringList& arguments) {
    if (arguments.size() < 2)
        return {};
    QString argument = arguments.at(1);
    if (argument.isEmpty() || !argument.endsWith(QLatin1String(".rtf"), Qt::CaseInsensitive))
        return {};
    // From a shell "sprechwerk Brief.rtf" names a file in the current folder;
    // without this step a bare name would have no folder and load nothing.
    if (QFileInfo(argument).isRelative())
        argument = QDir::cleanPath(QFileInfo(argument).absoluteFilePath());
    return {DocumentPath::folder(argument), DocumentPath::name(argument)};
}

QString CommandLine::documentPath(const QString& folder, const QString& name) {
    if (folder.isEmpty() || name.isEmpty())
        return {};
    return folder + name + QLatin1String(".rtf");
}
