#pragma once

#include <QByteArray>
#include <QString>

// Makes the program the user's handler of RTF files: a desktop entry in
// $XDG_DATA_HOME/applications and the defaults for text/rtf and
// application/rtf in $XDG_CONFIG_HOME/mimeapps.list. Written at every start,
// so an association with another program is taken back each time.
class FileAssociation {
public:
    // executablePath: the program to start with the document (made absolute).
    // iconSvg: when not empty, written as the program's scalable icon.
    // Returns false when something could not be written; the start-up goes on
    // either way, so callers may ignore the result.
    static bool Register(const QString& executablePath, const QByteArray& iconSvg = {});

    // The Exec value that starts executablePath with one file, quoted and
    // escaped as desktop entries require.
    static QString ExecLine(const QString& executablePath);

    // mimeapps.list content with our two defaults set and every other line
    // kept as it was.
    static QByteArray WithDefaults(const QByteArray& mimeappsList);
};
