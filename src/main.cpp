#include "Version.h"
#include "app/BatchMode.h"
#include "app/FileAssociation.h"
#include "app/ui/CTalvoraApp.h"
#include "app/ui/StandardDialogTexts.h"

#include <QApplication>
#include <QCoreApplication>

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Help, version, wrong calls and batch commands need no display.
    if (BatchMode::Wants(arguments)) {
        QCoreApplication app(argc, argv);
        return BatchMode::Run(QCoreApplication::arguments(), stdout, stderr);
    }
    QApplication app(argc, argv);
    // Qt's own dialogs and menus in German for a German locale.
    StandardDialogTexts::Install(app);
    QApplication::setApplicationName(QStringLiteral("sprechwerk"));
    // The desktop shows it after each window's own title ("Brief — Sprechwerk").
    QApplication::setApplicationDisplayName(QStringLiteral(SPRECHWERK_NAME));
    // Docks and task bars find the window's icon through its desktop entry.
    QString desktopId = FileAssociation::DesktopId();
    desktopId.chop(int(sizeof ".desktop") - 1);
    QApplication::setDesktopFileName(desktopId);
    return theApp.InitInstance(QApplication::arguments());
}
