#pragma once

#include <QString>

// Names of the MP3 files the conversion writes: "<name>[<n>]_<file title>.mp3"
// in the document's folder.
class SectionAudioFile {
public:
    // The title trimmed of white space with every blank, path separator,
    // control character and character that FAT, NTFS or SMB refuse
    // (: * ? " < > |) turned into "_", so that the file always lies in the
    // document folder and can be written on any mount.
    static QString FileTitle(const QString& title);

    // The file name of section index (counting from 0), shortened to fit the
    // 255 bytes of a file name: the title first, at a character boundary,
    // while "[n]_" and ".mp3" always stay.
    static QString FileName(const QString& documentName, int index, const QString& title);

    // documentFolder ends in the path separator (or is empty).
    static QString Path(const QString& documentFolder, const QString& documentName, int index,
                        const QString& title);

    // The file of the whole text when the document has no sections.
    static QString WholeTextPath(const QString& documentFolder, const QString& documentName);

    // documentName + suffix as a file name of the document's (an audiobook,
    // its playlist), the name shortened at a character boundary so that the
    // whole fits the 255 bytes of a file name.
    static QString DocumentFileName(const QString& documentName, const QString& suffix);
};
