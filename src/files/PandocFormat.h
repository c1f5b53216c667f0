#pragma once

#include "files/DocumentFormat.h"

#include <vector>

// A format read through pandoc: word processors' files, e-books, Markdown,
// HTML and plain text. The headings become section titles and the text
// follows PandocAst's rules; the document then is the program's own, and
// saving writes "<name>.rtf" beside the file.
class PandocFormat : public DocumentFormat {
public:
    enum class Kind { Docx, Odt, Epub, Markdown, Html, Text };
    static std::vector<Kind> Kinds();

    explicit PandocFormat(Kind kind) : m_kind(kind) {}

    QString Name() const override;
    QStringList Extensions() const override;
    std::optional<OpenedDocument> Read(const QString& path, const QStringList& voices,
                                       Failure* failure) const override;

    // The reader pandoc is told to use.
    QString PandocReader() const;

private:
    // Text formats may come in the Windows code page instead of UTF-8.
    bool IsText() const;

    Kind m_kind;
};
