#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What FFmpeg's own tools make of a media file: the tests' view of books
// and their chapters, tags, streams and sound, independent of the program.
struct Ffprobe {
    QJsonArray chapters;
    QJsonObject format;
    QJsonArray streams;

    // The first stream of codec_type type ("audio", "video"); empty when none.
    QJsonObject Stream(const QString& type) const;
    // The streams marked as an attached picture (a cover).
    QJsonArray AttachedPictures() const;

    // Whether ffprobe and ffmpeg are installed (scripts/install-deps.sh installs them).
    static bool Available();
    // ffprobe -show_chapters -show_format -show_streams with options before
    // the file (e.g. {"-ignore_chapters", "1"}); nothing when it fails.
    static std::optional<Ffprobe> Of(const QString& path, const QStringList& options = {});
    // The audio as a player decodes it: mono 16-bit at its own rate.
    static std::optional<std::vector<qint16>> DecodeMono(const QString& path);
};
