#include "app/ui/StandardDialogTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

QString StandardDialogTexts::CatalogueFolder() {
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool StandardDialogTexts::Install(QCoreApplication& app, const QLocale& locale) {
    if (locale.language() != QLocale::German)
        return false;
    // qtbase_de.qm holds the texts of Qt's widgets and dialogs; it is the
    // one built for the Qt the program runs on.
    auto* catalogue = new QTranslator(&app);
    if (!catalogue->load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                         CatalogueFolder()) ||
        !QCoreApplication::installTranslator(catalogue)) {
        delete catalogue;
        return false;
    }
    return true;
}
