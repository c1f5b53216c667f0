#pragma once

#include "document/TextSegment.h"
#include "files/DocumentFile.h"
#include "text/RichText.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

// A document file of any format the program opens (DocumentFormats) as the
// window shows it once loaded: its text, its sections and the speeds its
// groups give them. Read on a worker thread, so
// that a book of many megabytes never holds the window up.
struct LoadedDocument {
    QString path;
    // None when the document was read; then the rest holds it.
    DocumentFile::ReadFailure failure = DocumentFile::ReadFailure::None;
    // What went wrong, in German for the user, naming the file.
    QString failureMessage;
    // Read from another format than ours (pandoc's); saving then writes an
    // RTF file beside it.
    bool imported = false;
    // The text as the editor will hold it: line ends as the editor reports
    // them, blank titles no longer bold (as the scanner leaves them), and,
    // when the read was asked for a font size, every character in that size.
    RichText text;
    // The sections of text, every speed 1.0.
    std::vector<TextSegment> segments;
    // The speed the file's groups give each section; NaN for a section no
    // group names (it keeps the speed the window gives it).
    std::vector<double> fileSpeeds;

    bool ok() const { return failure == DocumentFile::ReadFailure::None; }

    // Reads path. sizeTwips, when given, is the font size of every
    // character. stop, when given and true at one of the steps, ends the
    // read early (the result is then of no use).
    static LoadedDocument Read(const QString& path, std::optional<int> sizeTwips = std::nullopt,
                               const std::function<bool()>& stop = {});
};
