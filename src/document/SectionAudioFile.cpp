#include "document/SectionAudioFile.h"

#include "text/WideSpace.h"

QString SectionAudioFile::FileTitle(const QString& title) {
    QString result = WideSpace::Trim(title);
    for (QChar& ch : result) {
        if (ch == u' ' || ch == u'/' || ch == u'\\')
            ch = u'_';
    }
    return result;
}

QString SectionAudioFile::FileName(const QString& documentName, int index, const QString& title) {
    return QStringLiteral("%1[%2]_%3.mp3").arg(documentName).arg(index + 1).arg(FileTitle(title));
}

QString SectionAudioFile::Path(const QString& documentFolder, const QString& documentName,
                               int index, const QString& title) {
    return documentFolder + FileName(documentName, index, title);
}

QString SectionAudioFile::WholeTextPath(const QString& documentFolder,
                                        const QString& documentName) {
    return documentFolder + u'_' + documentName + QStringLiteral("output.mp3");
}
