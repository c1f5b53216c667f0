#include "files/DocumentFile.h"

#include "document/SectionScanner.h"
#include "files/RtfReader.h"
#include "files/SpeedGroups.h"

#include <QFile>
#include <QSaveFile>

bool DocumentFile::Write(const QString& path, const QByteArray& rtf,
                         const std::vector<double>& speeds, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray groups = SpeedGroups::write(speeds);
    if (file.write(rtf) != rtf.size() || file.write(groups) != groups.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

std::optional<QByteArray> DocumentFile::ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

std::optional<DocumentFile::Loaded> DocumentFile::Read(const QString& path) {
    const std::optional<QByteArray> bytes = ReadAll(path);
    if (!bytes)
        return std::nullopt;
    std::optional<RichText> text = RtfReader::read(*bytes);
    if (!text)
        return std::nullopt;
    SectionScanner::Result scan = SectionScanner::Scan(*text);
    while (!scan.unbolded.empty())
        scan = SectionScanner::Scan(*text);
    std::vector<double> speeds(scan.segments.size(), 1.0);
    SpeedGroups::apply(*bytes, speeds);
    for (size_t i = 0; i < speeds.size(); ++i)
        scan.segments[i].speed = speeds[i];
    return Loaded{std::move(*text), std::move(scan.segments)};
}
