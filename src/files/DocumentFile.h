#pragma once

#include "document/TextSegment.h"
#include "text/RichText.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// The document file: the editor's RTF followed by one speed group per
// section, "{\speed<i>=<speed>;}".
class DocumentFile {
public:
    // Whose choice the name of a written file is.
    enum class Name {
        // The user's (Save, Save As): a symbolic link at the name is
        // followed, as editors do, and the file it points to is rewritten.
        UserChosen,
        // The program's own (the auto-save copy, the recovery file): the
        // new file replaces whatever stands at the name, a link included,
        // and the link's target stays untouched.
        ProgramChosen,
    };

    // Writes rtf and the speed groups through a temporary file in the same
    // folder that replaces path only when everything was written, so a
    // failed save leaves the previous file whole and no temporary file
    // behind; *error receives the cause in German with the folder
    // (WriteFailure), e.g. "Kein Speicherplatz mehr in „…“.".
    static bool Write(const QString& path, const QByteArray& rtf, const std::vector<double>& speeds,
                      QString* error = nullptr, Name name = Name::UserChosen);

    // Why a document could not be read.
    enum class ReadFailure {
        None,
        Unreadable, // missing, no permission, a read error
        NotAFile,   // a folder, device, pipe or socket (also behind a link)
        TooLarge,   // more than MaxDocumentBytes
        NotRtf,     // read, but the bytes are no RTF
        // Formats read through pandoc:
        NoConverter,      // pandoc is not installed
        ConversionFailed, // pandoc could not read the file
    };

    // No document comes near this: a book of text with its formatting is a
    // few MB, and even one full of pictures stays far below. The reader
    // would hold the file and its text (two bytes a character) at once.
    static constexpr qint64 MaxDocumentBytes = qint64(256) << 20;

    // The German message for failure, naming the file as shown.
    static QString ReadFailureText(ReadFailure failure, const QString& shownPath);

    // The whole file, or nothing (with the reason in *failure) when it
    // cannot be read or is no regular file of at most MaxDocumentBytes.
    // Devices and pipes are refused by type before they are opened, so a
    // pipe without a writer never blocks the caller.
    static std::optional<QByteArray> ReadAll(const QString& path, ReadFailure* failure = nullptr);

    struct Loaded {
        RichText text;
        std::vector<TextSegment> segments;
    };

    // A document file as the window shows it after loading it: the text
    // scanned (blank titles un-bolded as the scanner does) and the speeds of
    // the groups applied. Any format DocumentFormats knows is read (an
    // unknown ending as RTF). Nothing when the file cannot be read; then
    // *message says why in German, naming the file as path gives it.
    static std::optional<Loaded> Read(const QString& path, ReadFailure* failure = nullptr,
                                      QString* message = nullptr);
};
