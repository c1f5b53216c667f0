#include "speech/Mp3Decoder.h"

#include "speech/CancelToken.h"

#include <QFile>

#include <mpg123.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {

struct HandleDeleter {
    void operator()(mpg123_handle* mh) const {
        mpg123_close(mh);
        mpg123_delete(mh);
    }
};
using Handle = std::unique_ptr<mpg123_handle, HandleDeleter>;

// A decoder that gives signed 16-bit samples at the stream's own rate.
Handle newHandle() {
    static std::once_flag initOnce;
    std::call_once(initOnce, [] { mpg123_init(); });
    Handle mh(mpg123_new(nullptr, nullptr));
    if (!mh)
        return mh;
    mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_format_none(mh.get());
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(mh.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    return mh;
}

bool fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

// Reads decoded samples until the decoder needs more input (true) or the
// stream ended or broke (false; *broken tells which).
bool drain(mpg123_handle* mh, const Mp3Decoder::Sink& sink, long& rate, int& channels,
           qint64& frames, bool* ended, bool* broken) {
    std::vector<unsigned char> buffer(64 * 1024);
    for (;;) {
        size_t done = 0;
        const int err = mpg123_read(mh, buffer.data(), buffer.size(), &done);
        if (done > 0 && channels > 0) {
            const size_t count = done / (2 * size_t(channels));
            sink(reinterpret_cast<const int16_t*>(buffer.data()), count, channels, int(rate));
            frames += qint64(count);
        }
        if (err == MPG123_NEW_FORMAT) {
            int encoding = 0;
            mpg123_getformat(mh, &rate, &channels, &encoding);
            continue;
        }
        if (err == MPG123_OK)
            continue;
        if (err == MPG123_NEED_MORE)
            return true;
        *ended = err == MPG123_DONE;
        *broken = err != MPG123_DONE;
        return false;
    }
}

} // namespace

bool Mp3Decoder::Stream(const QByteArray& mp3, const Sink& sink, QString* error) {
    Handle mh = newHandle();
    if (!mh || mpg123_open_feed(mh.get()) != MPG123_OK)
        return fail(error, QStringLiteral("Der MP3-Dekodierer lässt sich nicht starten."));
    long rate = 0;
    int channels = 0;
    qint64 frames = 0;
    bool ended = false;
    bool broken = false;
    // Fed in pieces, so the decoder never copies all of it at once.
    constexpr qsizetype kPiece = 256 * 1024;
    for (qsizetype at = 0; at < mp3.size() && !ended && !broken; at += kPiece) {
        const qsizetype n = std::min(kPiece, mp3.size() - at);
        if (mpg123_feed(mh.get(), reinterpret_cast<const unsigned char*>(mp3.constData() + at),
                        size_t(n)) != MPG123_OK)
            return fail(error, QStringLiteral("Die MP3-Daten lassen sich nicht dekodieren."));
        drain(mh.get(), sink, rate, channels, frames, &ended, &broken);
    }
    if (broken)
        return fail(error, QStringLiteral("Die MP3-Daten lassen sich nicht zu Ende dekodieren."));
    if (frames == 0)
        return fail(error, QStringLiteral("Die MP3-Daten enthalten keinen Ton."));
    return true;
}

bool Mp3Decoder::StreamFile(const QString& path, const Sink& sink, QString* error, Padding padding,
                            const CancelToken* cancel) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(error,
                    QStringLiteral("Die Datei \"%1\" konnte nicht gelesen werden.").arg(path));
    Handle mh = newHandle();
    if (!mh || mpg123_open_feed(mh.get()) != MPG123_OK)
        return fail(error, QStringLiteral("Der MP3-Dekodierer lässt sich nicht starten."));
    if (padding == Padding::Kept)
        mpg123_param(mh.get(), MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    long rate = 0;
    int channels = 0;
    qint64 frames = 0;
    bool ended = false;
    bool broken = false;
    while (!file.atEnd() && !ended && !broken) {
        if (cancel && cancel->IsCancelled())
            return fail(error, QStringLiteral("abgebrochen."));
        const QByteArray piece = file.read(256 * 1024);
        if (piece.isEmpty())
            break;
        if (mpg123_feed(mh.get(), reinterpret_cast<const unsigned char*>(piece.constData()),
                        size_t(piece.size())) != MPG123_OK)
            return fail(error,
                        QStringLiteral("Die Datei \"%1\" lässt sich nicht dekodieren.").arg(path));
        drain(mh.get(), sink, rate, channels, frames, &ended, &broken);
    }
    if (broken || frames == 0)
        return fail(error,
                    QStringLiteral("Die Datei \"%1\" enthält keinen lesbaren Ton.").arg(path));
    return true;
}

std::optional<PcmAudio> Mp3Decoder::Decode(const QByteArray& mp3, QString* error) {
    PcmAudio pcm;
    bool changed = false;
    const bool ok = Stream(
        mp3,
        [&](const int16_t* samples, size_t frames, int channels, int rate) {
            if (pcm.sampleRate == 0) {
                pcm.sampleRate = rate;
                pcm.channels = channels;
            } else if (pcm.sampleRate != rate || pcm.channels != channels) {
                changed = true;
                return;
            }
            pcm.samples.insert(pcm.samples.end(), samples, samples + frames * size_t(channels));
        },
        error);
    if (!ok)
        return std::nullopt;
    if (changed) {
        fail(error, QStringLiteral("Die MP3-Daten wechseln ihr Format."));
        return std::nullopt;
    }
    return pcm;
}
