#include "app/CTalvoraApp.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sprechwerk"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sprechwerk"));
    QApplication::setDesktopFileName(QStringLiteral("sprechwerk"));
    return theApp.InitInstance(QApplication::arguments());
}
