#include "files/DocumentFormats.h"

#include "files/DocumentPath.h"
#include "files/PandocFormat.h"
#include "files/RtfFormat.h"

#include <QFileInfo>

const std::vector<std::unique_ptr<DocumentFormat>>& DocumentFormats::All() {
    static const std::vector<std::unique_ptr<DocumentFormat>> formats = [] {
        std::vector<std::unique_ptr<DocumentFormat>> all;
        all.push_back(std::make_unique<RtfFormat>());
        for (PandocFormat::Kind kind : PandocFormat::Kinds())
            all.push_back(std::make_unique<PandocFormat>(kind));
        return all;
    }();
    return formats;
}

const DocumentFormat* DocumentFormats::ForFile(const QString& path) {
    const QString fileName = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0)
        return nullptr;
    const QString ending = fileName.mid(dot + 1).toLower();
    for (const auto& format : All()) {
        if (format->Extensions().contains(ending))
            return format.get();
    }
    return nullptr;
}

QString DocumentFormats::NameOf(const QString& path) {
    const DocumentFormat* format = ForFile(path);
    if (!format || format->IsNative())
        return DocumentPath::name(path);
    const QString fileName = path.mid(path.lastIndexOf(u'/') + 1);
    return fileName.left(fileName.lastIndexOf(u'.'));
}

QString DocumentFormats::OpenFilter() {
    QStringList all;
    QStringList each;
    for (const auto& format : All()) {
        QStringList patterns;
        for (const QString& ending : format->Extensions())
            patterns << QStringLiteral("*.") + ending;
        all << patterns;
        each << QStringLiteral("%1 (%2)").arg(format->Name(), patterns.join(u' '));
    }
    return QStringLiteral("Dokumente (%1);;").arg(all.join(u' ')) +
           each.join(QStringLiteral(";;")) + QStringLiteral(";;Alle Dateien (*)");
}

QString DocumentFormats::NamesText() {
    QStringList names;
    for (const auto& format : All())
        names << format->Name();
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" und ") + last;
}

std::optional<OpenedDocument> DocumentFormats::Open(const QString& path,
                                                    DocumentFormat::Failure* failure,
                                                    const QStringList& voices) {
    const DocumentFormat* format = ForFile(path);
    if (!format)
        format = All().front().get();
    DocumentFormat::Failure why;
    std::optional<OpenedDocument> opened = format->Read(path, voices, &why);
    if (failure)
        *failure = why;
    return opened;
}
