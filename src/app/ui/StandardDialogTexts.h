#pragma once

#include <QLocale>
#include <QString>

class QCoreApplication;

// Qt's own texts in the program's dialogs (the file dialogs with their
// question before replacing a file, the buttons of message boxes, the
// editing menus of text fields) in German for a German locale, from Qt's
// catalogue (Debian's qt6-translations-l10n). Other locales keep Qt's
// English, as the desktop's own dialogs do not depend on it.
class StandardDialogTexts {
public:
    StandardDialogTexts() = delete;

    // Loads and installs the catalogue for locale; false when the locale is
    // not German or the catalogue is not installed (Qt's texts stay English).
    static bool Install(QCoreApplication& app, const QLocale& locale = QLocale::system());

    // Where Qt's catalogue of locale's language is looked for.
    static QString CatalogueFolder();
};
