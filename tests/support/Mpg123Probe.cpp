#include "Mpg123Probe.h"

#include <QFile>
#include <QTemporaryFile>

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

QString text(const mpg123_string* s) {
    return s && s->p && s->fill > 0 ? QString::fromUtf8(s->p, qsizetype(s->fill) - 1) : QString();
}

} // namespace

Mpg123Probe Mpg123Probe::Run(const QByteArray& mp3, Gapless gapless) {
    static std::once_flag initOnce;
    std::call_once(initOnce, [] { mpg123_init(); });

    Mpg123Probe probe;
    QTemporaryFile file;
    if (!file.open() || file.write(mp3) != mp3.size() || !file.flush())
        return probe;

    std::unique_ptr<mpg123_handle, HandleDeleter> mh(mpg123_new(nullptr, nullptr));
    if (!mh)
        return probe;
    mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_param(mh.get(), gapless == Gapless::On ? MPG123_ADD_FLAGS : MPG123_REMOVE_FLAGS,
                 MPG123_GAPLESS, 0);
    mpg123_format_none(mh.get());
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(mh.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    const QByteArray name = QFile::encodeName(file.fileName());
    if (mpg123_open(mh.get(), name.constData()) != MPG123_OK)
        return probe;
    probe.opened = true;

    std::vector<unsigned char> buffer(64 * 1024);
    for (;;) {
        size_t done = 0;
        const int err = mpg123_read(mh.get(), buffer.data(), buffer.size(), &done);
        if (probe.channels > 0)
            probe.samples += qint64(done) / (2 * probe.channels);
        const auto* pcm = reinterpret_cast<const qint16*>(buffer.data());
        probe.pcm.insert(probe.pcm.end(), pcm, pcm + done / 2);
        if (err == MPG123_NEW_FORMAT) {
            int encoding = 0;
            mpg123_getformat(mh.get(), &probe.rate, &probe.channels, &encoding);
            ++probe.formatChanges;
            continue;
        }
        if (err == MPG123_DONE)
            break;
        if (err != MPG123_OK) {
            probe.decodeError = true;
            break;
        }
    }

    mpg123_frameinfo info{};
    if (mpg123_info(mh.get(), &info) == MPG123_OK) {
        probe.bitrate = info.bitrate;
        probe.vbr = int(info.vbr);
    }

    mpg123_id3v1* v1 = nullptr;
    mpg123_id3v2* v2 = nullptr;
    if ((mpg123_meta_check(mh.get()) & MPG123_ID3) && mpg123_id3(mh.get(), &v1, &v2) == MPG123_OK &&
        v2) {
        probe.hasId3v2 = true;
        probe.title = text(v2->title);
        probe.album = text(v2->album);
        probe.artist = text(v2->artist);
        for (size_t i = 0; i < v2->texts; ++i) {
            if (QByteArray(v2->text[i].id, 4) == "TRCK")
                probe.track = text(&v2->text[i].text);
        }
    }
    return probe;
}
