#include "app/BatchMode.h"
#include "app/ui/CTalvoraApp.h"

#include <QApplication>
#include <QCoreApplication>

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (BatchMode::Wants(arguments)) {
        QCoreApplication app(argc, argv);
        return BatchMode::Run(QCoreApplication::arguments(), stdout, stderr);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sprechwerk"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sprechwerk"));
    QApplication::setDesktopFileName(QStringLiteral("sprechwerk"));
    return theApp.InitInstance(QApplication::arguments());
}
