#pragma once

#include "files/DocumentFormat.h"

#include <QString>

#include <memory>
#include <vector>

// The formats the program opens, one reader each, and the choice among them
// by the file's name: the window's loading and dropping, the command line
// and the batch commands all go through here.
class DocumentFormats {
public:
    DocumentFormats() = delete;

    // Every format, RTF (the program's own) first.
    static const std::vector<std::unique_ptr<DocumentFormat>>& All();

    // The format whose ending path has (in any case); nullptr for none.
    static const DocumentFormat* ForFile(const QString& path);

    // The document's name: the file name without the format's ending
    // ("Buch" for ".../Buch.epub"); for other names the last four
    // characters go, as for ".rtf".
    static QString NameOf(const QString& path);

    // The file dialog's filter: every format together first, then each one.
    static QString OpenFilter();
    // "RTF, DOCX, ODT, EPUB, Markdown, HTML und Text", for messages.
    static QString NamesText();

    // Reads path with the reader of its format; a name with an ending no
    // format has is read as RTF, which tells by the content. voices are the
    // names an imported chapter's voice marker may give.
    static std::optional<OpenedDocument> Open(const QString& path, DocumentFormat::Failure* failure,
                                              const QStringList& voices = {});
};
