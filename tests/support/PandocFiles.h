#pragma once

#include <QString>

// Test documents of the formats read through pandoc, made by pandoc itself
// from a small Markdown text.

// Whether pandoc is installed (scripts/install-deps.sh installs it).
bool havePandoc();

// Writes markdown as the document path names by its ending: .md and .txt
// as they are, .html, .docx, .odt and .epub converted by pandoc (a whole
// document with title as its title where the format has one). False, with
// a note in the test log, when anything fails.
[[nodiscard]] bool writeDocument(const QString& path, const QString& markdown,
                                 const QString& title = QStringLiteral("Roman"));
