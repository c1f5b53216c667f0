#pragma once

#include <QString>
#include <QStringList>

// Turns the program's command line into the document to open at start-up.
class CommandLine {
public:
    // The document named on the command line: its folder (ending in '/') and
    // its name without ".rtf". Both are empty when no document was given.
    struct DocumentArgument {
        QString folder;
        QString name;
    };

    // arguments as QCoreApplication::arguments() gives them: [0] is the
    // program, only [1] is looked at; further arguments are ignored. The
    // argument counts only when it ends in ".rtf" in any case; a relative
    // path is taken relative to the current folder.
    static DocumentArgument parse(const QStringList& arguments);

    // The file to load at start-up: folder + name + ".rtf", or an empty
    // string when folder or name is empty (then nothing is loaded).
    static QString documentPath(const QString& folder, const QString& name);
};
