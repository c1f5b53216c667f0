#include "app/BatchMode.h"

#include "document/SectionAudioFile.h"
#include "files/DocumentFile.h"
#include "files/DocumentPath.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

void print(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
}

} // namespace

bool BatchMode::Wants(const QStringList& arguments) {
    return arguments.contains(QStringLiteral("--sections"));
}

int BatchMode::Run(const QStringList& arguments, FILE* out, FILE* err) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--sections"));
    if (at >= 0) {
        if (at + 1 >= arguments.size()) {
            print(err, QStringLiteral("Aufruf: sprechwerk --sections DATEI\n"));
            return 2;
        }
        return Sections(arguments[at + 1], out, err);
    }
    return 2;
}

int BatchMode::Sections(const QString& path, FILE* out, FILE* err) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const auto sections = DocumentFile::ReadSections(absolute);
    if (!sections) {
        print(err, QStringLiteral("Die Datei \"%1\" konnte nicht gelesen werden.\n").arg(path));
        return 1;
    }
    const QString folder = DocumentPath::folder(absolute);
    const QString name = DocumentPath::name(absolute);
    QJsonArray array;
    for (size_t i = 0; i < sections->size(); ++i) {
        const TextSegment& s = (*sections)[i];
        const QString file = SectionAudioFile::Path(folder, name, static_cast<int>(i), s.title);
        QJsonObject object;
        object.insert(QStringLiteral("index"), static_cast<int>(i) + 1);
        object.insert(QStringLiteral("title"), s.title);
        object.insert(QStringLiteral("voice"), s.voice);
        object.insert(QStringLiteral("speed"), s.speed);
        object.insert(QStringLiteral("file"), file);
        object.insert(QStringLiteral("exists"), QFileInfo::exists(file));
        array.append(object);
    }
    const QByteArray json = QJsonDocument(array).toJson(QJsonDocument::Indented);
    std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), out);
    return 0;
}
