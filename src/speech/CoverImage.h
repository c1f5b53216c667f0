#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A book's cover picture as the audiobook files carry it: a JPEG or PNG
// image that decodes (with FFmpeg's decoders), and its size. Anything else
// (another format, a cut-off or damaged file) is refused, so that no player
// is handed a picture it cannot show.
struct CoverImage {
    enum class Kind { Jpeg, Png };

    Kind kind = Kind::Jpeg;
    int width = 0;
    int height = 0;

    // "image/jpeg" or "image/png".
    QString MimeType() const;

    // What image holds; nothing, with a German reason in *error, when it is
    // no readable JPEG or PNG image.
    static std::optional<CoverImage> Read(const QByteArray& image, QString* error = nullptr);
};
