#include "Ffprobe.h"

#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <cstring>

QJsonObject Ffprobe::Stream(const QString& type) const {
    for (const QJsonValue& stream : streams) {
        if (stream[QStringLiteral("codec_type")].toString() == type &&
            stream[QStringLiteral("disposition")][QStringLiteral("attached_pic")].toInt() == 0)
            return stream.toObject();
    }
    return {};
}

QJsonArray Ffprobe::AttachedPictures() const {
    QJsonArray pictures;
    for (const QJsonValue& stream : streams) {
        if (stream[QStringLiteral("disposition")][QStringLiteral("attached_pic")].toInt() == 1)
            pictures.append(stream);
    }
    return pictures;
}

bool Ffprobe::Available() {
    return !QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

std::optional<Ffprobe> Ffprobe::Of(const QString& path, const QStringList& options) {
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), QStringList{"-v", "error"} + options +
                                                 QStringList{"-show_chapters", "-show_format",
                                                             "-show_streams", "-of", "json", path});
    if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0)
        return std::nullopt;
    const QJsonObject json = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    return Ffprobe{json[QStringLiteral("chapters")].toArray(),
                   json[QStringLiteral("format")].toObject(),
                   json[QStringLiteral("streams")].toArray()};
}

std::optional<std::vector<qint16>> Ffprobe::DecodeMono(const QString& path) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1",
                                            "-f", "s16le", "-c:a", "pcm_s16le", "-"});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return std::nullopt;
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    std::vector<qint16> samples(size_t(bytes.size()) / 2);
    std::memcpy(samples.data(), bytes.constData(), samples.size() * 2);
    return samples;
}
