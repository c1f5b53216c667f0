#pragma once

#include "text/RichText.h"
#include "document/TextSegment.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The document file: the editor's RTF followed by one speed group per
// section, "{\speed<i>=<speed>;}".
class DocumentFile {
public:
    // Writes rtf and the speed groups through a temporary file in the same
    // folder that replaces path only when everything was written, so a
    // failed save leaves the previous file whole.
    static bool Write(const QString& path, const QByteArray& rtf, const std::vector<double>& speeds,
                      QString* error = nullptr);

    // The whole file, or nothing when it cannot be read.
    static std::optional<QByteArray> ReadAll(const QString& path);

    struct Loaded {
        RichText text;
        std::vector<TextSegment> segments;
    };

    // A document file as the window shows it after loading it: the text
    // scanned (blank titles un-bolded as the scanner does) and the speeds of
    // the groups applied. Nothing when the file cannot be read or holds no
    // RTF.
    static std::optional<Loaded> Read(const QString& path);
};
