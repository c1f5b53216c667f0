#include "document/SectionAudioFile.h"

#include "text/WideSpace.h"

namespace {

// Bytes in one file name on the file systems the program writes to.
constexpr qsizetype kNameMax = 255;

// Characters that FAT, NTFS and SMB shares refuse in names, control
// characters (also tab and line ends), and halves of a surrogate pair that
// no UTF-8 name can hold.
bool isUnsafe(const QString& text, qsizetype i) {
    const char16_t c = text.at(i).unicode();
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return true;
    switch (c) {
    case u' ':
    case u'/':
    case u'\\':
    case u':':
    case u'*':
    case u'?':
    case u'"':
    case u'<':
    case u'>':
    case u'|':
        return true;
    default:
        break;
    }
    if (QChar::isHighSurrogate(c))
        return i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate();
    if (QChar::isLowSurrogate(c))
        return i == 0 || !text.at(i - 1).isHighSurrogate();
    return false;
}

// The longest start of text that takes at most bytes bytes in UTF-8, never
// ending inside a surrogate pair.
QString fitBytes(const QString& text, qsizetype bytes) {
    qsizetype used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t c = text.at(i).unicode();
        int units = 1;
        int size = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            units = 2;
            size = 4;
        }
        if (used + size > bytes)
            break;
        used += size;
        i += units;
    }
    return text.left(i);
}

} // namespace

QString SectionAudioFile::FileTitle(const QString& title) {
    QString result = WideSpace::Trim(title);
    for (qsizetype i = 0; i < result.size(); ++i) {
        if (isUnsafe(result, i))
            result[i] = u'_';
    }
    return result;
}

QString SectionAudioFile::FileName(const QString& documentName, int index, const QString& title) {
    // Built by joining, not by placeholders: the document name and the title
    // are the user's text and may hold "%1" themselves.
    const QString number = u'[' + QString::number(index + 1) + QStringLiteral("]_");
    const QString suffix = QStringLiteral(".mp3");
    // The number and the extension always stay, so names remain unique; the
    // title gives way first, the document name only when it alone is too long.
    const qsizetype fixed = number.toUtf8().size() + suffix.size();
    const QString name = fitBytes(documentName, kNameMax - fixed);
    const QString fileTitle = fitBytes(FileTitle(title), kNameMax - fixed - name.toUtf8().size());
    return name + number + fileTitle + suffix;
}

QString SectionAudioFile::Path(const QString& documentFolder, const QString& documentName,
                               int index, const QString& title) {
    return documentFolder + FileName(documentName, index, title);
}

QString SectionAudioFile::WholeTextPath(const QString& documentFolder,
                                        const QString& documentName) {
    const QString suffix = QStringLiteral("output.mp3");
    return documentFolder + u'_' + fitBytes(documentName, kNameMax - 1 - suffix.size()) + suffix;
}

QString SectionAudioFile::DocumentFileName(const QString& documentName, const QString& suffix) {
    return fitBytes(documentName, kNameMax - suffix.toUtf8().size()) + suffix;
}
