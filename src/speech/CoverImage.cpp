#include "speech/CoverImage.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <cstring>
#include <memory>

namespace {

struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

std::optional<CoverImage::Kind> kindOf(const QByteArray& image) {
    if (image.startsWith("\xFF\xD8\xFF"))
        return CoverImage::Kind::Jpeg;
    if (image.startsWith("\x89PNG\r\n\x1A\n"))
        return CoverImage::Kind::Png;
    return std::nullopt;
}

// Decodes the one picture strictly: a damaged file fails instead of giving
// a grey or half picture.
bool decodes(const QByteArray& image, CoverImage::Kind kind, int* width, int* height) {
    const AVCodec* codec =
        avcodec_find_decoder(kind == CoverImage::Kind::Jpeg ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_PNG);
    if (!codec)
        return false;
    std::unique_ptr<AVCodecContext, CodecDeleter> context(avcodec_alloc_context3(codec));
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    if (!context || !packet || !frame)
        return false;
    context->err_recognition = AV_EF_EXPLODE | AV_EF_CRCCHECK | AV_EF_BITSTREAM;
    if (avcodec_open2(context.get(), codec, nullptr) < 0 ||
        av_new_packet(packet.get(), int(image.size())) < 0)
        return false;
    memcpy(packet->data, image.constData(), size_t(image.size()));
    if (avcodec_send_packet(context.get(), packet.get()) < 0 ||
        avcodec_send_packet(context.get(), nullptr) < 0 ||
        avcodec_receive_frame(context.get(), frame.get()) < 0)
        return false;
    if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT))
        return false;
    *width = frame->width;
    *height = frame->height;
    return *width > 0 && *height > 0;
}

} // namespace

QString CoverImage::MimeType() const {
    return kind == Kind::Jpeg ? QStringLiteral("image/jpeg") : QStringLiteral("image/png");
}

std::optional<CoverImage> CoverImage::Read(const QByteArray& image, QString* error) {
    // FFmpeg would describe a damaged picture on the terminal; the caller
    // says in German what became of it.
    av_log_set_level(AV_LOG_QUIET);
    CoverImage cover;
    const std::optional<Kind> kind = kindOf(image);
    if (!kind) {
        if (error)
            *error = QStringLiteral("Das Titelbild ist weder ein JPEG- noch ein PNG-Bild.");
        return std::nullopt;
    }
    cover.kind = *kind;
    if (!decodes(image, cover.kind, &cover.width, &cover.height)) {
        if (error)
            *error =
                QStringLiteral("Das Titelbild lässt sich nicht lesen (beschädigtes %1-Bild).")
                    .arg(cover.kind == Kind::Jpeg ? QStringLiteral("JPEG") : QStringLiteral("PNG"));
        return std::nullopt;
    }
    return cover;
}
