#pragma once

#include <QString>

// The program's version texts and where it runs from, gathered once while
// the main window is set up.
class CModuleVersion {
public:
    // Takes the module's full path; fills the folder from it and the two
    // version texts ("Version: 1.0.0.2\n") from the version compiled into the
    // program. Returns true when the version texts were filled.
    bool Read(const QString& path);

    QString m_fileVersion;
    QString m_productVersion;
    QString m_modulePath;
    QString m_moduleFolder; // ends in '/', empty when the path has none
};
