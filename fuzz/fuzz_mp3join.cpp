// libFuzzer target for the MP3 joiner, fed the service's answers: the input
// is cut into parts at each "\n--part--\n" (one part without it), and the
// parts are joined, measured and their audio frames taken.
//
// Besides crashes, sanitizer reports and hangs it checks:
// - the joined file and a part's frames are never longer than what they
//   were taken from;
// - a part's frames are empty exactly when it has no format and plays
//   nothing.

#include "speech/Mp3Join.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

QList<QByteArray> partsOf(const QByteArray& bytes) {
    static const QByteArray separator("\n--part--\n");
    QList<QByteArray> parts;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = bytes.indexOf(separator, from);
        if (at < 0)
            break;
        parts.append(bytes.mid(from, at - from));
        from = at + separator.size();
    }
    parts.append(bytes.mid(from));
    return parts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<QByteArray> parts = partsOf(bytes);

    const QByteArray joined = Mp3Join::Join(parts);
    if (joined.size() > bytes.size())
        fail("the joined file is longer than its parts");
    (void)Mp3Join::DurationMs(joined);
    (void)Mp3Join::Format(joined);

    for (const QByteArray& part : parts) {
        const QByteArray frames = Mp3Join::AudioFrames(part);
        if (frames.size() > part.size())
            fail("a part's frames are longer than the part");
        const std::optional<Mp3Join::StreamFormat> format = Mp3Join::Format(part);
        const qint64 ms = Mp3Join::DurationMs(part);
        if (frames.isEmpty() != !format || frames.isEmpty() != (ms == 0))
            fail("frames, format and playing time disagree");
        if (format && (format->sampleRate <= 0 || format->channels < 1 || format->channels > 2 ||
                       format->firstHeader.size() != 4))
            fail("a format no frame can have");
    }
    return 0;
}
