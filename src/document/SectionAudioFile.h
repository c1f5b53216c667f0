#pragma once

#include <QString>

// Names of the MP3 files the conversion writes: "<name>[<n>]_<file title>.mp3"
// in the document's folder.
class SectionAudioFile {
public:
    // The title trimmed of white space with every blank and path separator
    // turned into "_", so that the file always lies in the document folder.
    static QString FileTitle(const QString& title);

    // The file name of section index (counting from 0).
    static QString FileName(const QString& documentName, int index, const QString& title);

    // documentFolder ends in the path separator (or is empty).
    static QString Path(const QString& documentFolder, const QString& documentName, int index,
                        const QString& title);

    // The file of the whole text when the document has no sections.
    static QString WholeTextPath(const QString& documentFolder, const QString& documentName);
};
