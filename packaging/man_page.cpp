// Writes the manual page from its source, with the engines the program
// knows: man_page SOURCE OUTPUT.
#include "app/CommandLine.h"

#include <QCoreApplication>
#include <QFile>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3)
        return 2;
    QFile source(arguments[1]);
    QFile output(arguments[2]);
    if (!source.open(QIODevice::ReadOnly) || !output.open(QIODevice::WriteOnly))
        return 1;
    const QByteArray page = CommandLine::manPage(QString::fromUtf8(source.readAll())).toUtf8();
    return output.write(page) == page.size() && output.flush() ? 0 : 1;
}
