#pragma once

#include <QString>

// How a document's full path splits into the folder and the name the main
// window keeps: the folder keeps its trailing '/', the name loses the
// four-character extension (".rtf").
class DocumentPath {
public:
    // Everything up to and including the last '/'; empty when there is none.
    static QString folder(const QString& path);
    // Everything after the last '/' without its last four characters; empty
    // when that part is four characters or shorter.
    static QString name(const QString& path);
};
