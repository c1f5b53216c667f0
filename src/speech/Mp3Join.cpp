#include "speech/Mp3Join.h"

#include "speech/Id3Tag.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

constexpr qsizetype kFrameHeaderSize = 4;
constexpr qsizetype kId3v1Size = 128;
constexpr qsizetype kApeFooterSize = 32;
constexpr quint32 kApeHasHeader = 0x80000000u;

enum MpegVersion { kMpeg1, kMpeg2, kMpeg25 };

struct FrameHeader {
    MpegVersion version;
    int sampleRate;
    bool mono;
    bool crc;
    int bytes;   // the whole frame, header included
    int samples; // per channel
    int kbps;
};

struct Frame {
    qsizetype offset;
    FrameHeader header;
};

quint8 byteAt(const QByteArray& data, qsizetype i) {
    return static_cast<quint8>(data[i]);
}

quint32 littleEndian32(const QByteArray& data, qsizetype at) {
    return quint32(byteAt(data, at)) | quint32(byteAt(data, at + 1)) << 8 |
           quint32(byteAt(data, at + 2)) << 16 | quint32(byteAt(data, at + 3)) << 24;
}

// The layer III frame header at data[at], which must hold four bytes.
std::optional<FrameHeader> parseHeader(const QByteArray& data, qsizetype at) {
    static constexpr int kBitratesMpeg1[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                               112, 128, 160, 192, 224, 256, 320, 0};
    static constexpr int kBitratesMpeg2[16] = {0,  8,  16, 24,  32,  40,  48,  56,
                                               64, 80, 96, 112, 128, 144, 160, 0};
    static constexpr int kSampleRatesMpeg1[3] = {44100, 48000, 32000};

    const quint8 b1 = byteAt(data, at + 1);
    const quint8 b2 = byteAt(data, at + 2);
    const quint8 b3 = byteAt(data, at + 3);
    if (byteAt(data, at) != 0xFF || (b1 & 0xE0) != 0xE0)
        return std::nullopt;
    const int versionBits = (b1 >> 3) & 3;
    const int layerBits = (b1 >> 1) & 3;
    const int bitrateIndex = b2 >> 4;
    const int rateIndex = (b2 >> 2) & 3;
    // Reserved values, free-format bitrate, other layers: no frame of ours.
    if (versionBits == 1 || layerBits != 1 || bitrateIndex == 0 || bitrateIndex == 15 ||
        rateIndex == 3 || (b3 & 3) == 2)
        return std::nullopt;

    FrameHeader h{};
    h.version = versionBits == 3 ? kMpeg1 : versionBits == 2 ? kMpeg2 : kMpeg25;
    const int divisor = h.version == kMpeg1 ? 1 : h.version == kMpeg2 ? 2 : 4;
    h.sampleRate = kSampleRatesMpeg1[rateIndex] / divisor;
    h.mono = (b3 >> 6) == 3;
    h.crc = !(b1 & 1);
    h.samples = h.version == kMpeg1 ? 1152 : 576;
    const int kbps =
        h.version == kMpeg1 ? kBitratesMpeg1[bitrateIndex] : kBitratesMpeg2[bitrateIndex];
    const int padding = (b2 >> 1) & 1;
    h.bytes = h.samples / 8 * kbps * 1000 / h.sampleRate + padding;
    h.kbps = kbps;
    return h;
}

// Frames of one stream share version, sample rate and channel count; a
// header that differs from its neighbour is most likely chance bytes.
bool continues(const FrameHeader& a, const FrameHeader& b) {
    return a.version == b.version && a.sampleRate == b.sampleRate && a.mono == b.mono;
}

// True for a Xing, Info or VBRI frame: the header frame encoders put first,
// which describes the file instead of holding audio. LAME puts the tag of a
// frame with a CRC right after the side information, not counting the CRC,
// so both places count.
bool isHeaderFrame(const QByteArray& data, const Frame& f) {
    const FrameHeader& h = f.header;
    const qsizetype sideInfo = h.version == kMpeg1 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
    const qsizetype xing = kFrameHeaderSize + sideInfo;
    const qsizetype vbri = kFrameHeaderSize + 32;
    auto tagAt = [&](qsizetype offset, const char* tag) {
        return offset + 4 <= h.bytes && data.mid(f.offset + offset, 4) == tag;
    };
    auto xingAt = [&](qsizetype offset) { return tagAt(offset, "Xing") || tagAt(offset, "Info"); };
    return xingAt(xing) || (h.crc && xingAt(xing + 2)) || tagAt(vbri, "VBRI");
}

// The size of the ID3v2.4 tag that ends at end, which an appended tag marks
// with its footer ("3DI") and a header ("ID3") as far before it as the
// footer says; 0 when none ends there.
qsizetype appendedId3v2Size(const QByteArray& mp3, qsizetype begin, qsizetype end) {
    constexpr qsizetype kFooterSize = 10;
    if (end - begin < 2 * kFooterSize || mp3.mid(end - kFooterSize, 3) != "3DI")
        return 0;
    const qsizetype footer = end - kFooterSize;
    quint32 body = 0;
    for (int i = 6; i < 10; ++i) {
        const quint8 b = byteAt(mp3, footer + i);
        if (b & 0x80)
            return 0; // not syncsafe: no footer
        body = body << 7 | b;
    }
    const qint64 total = qint64(body) + 2 * kFooterSize;
    if (total > end - begin)
        return 0;
    const qsizetype start = end - static_cast<qsizetype>(total);
    // The header repeats the footer's version and size.
    if (mp3.mid(start, 3) != "ID3" || mp3.mid(start + 3, 7) != mp3.mid(footer + 3, 7))
        return 0;
    return static_cast<qsizetype>(total);
}

// Where the audio of mp3 ends: before the tags other programs put at a
// file's end, in any order: an ID3v1 tag, an APE tag, an ID3v2.4 tag with a
// footer, as far as their sizes make sense.
qsizetype audioEnd(const QByteArray& mp3, qsizetype begin) {
    qsizetype end = mp3.size();
    for (;;) {
        if (end - begin >= kId3v1Size && mp3.mid(end - kId3v1Size, 3) == "TAG") {
            end -= kId3v1Size;
            continue;
        }
        if (end - begin >= kApeFooterSize &&
            mp3.mid(end - kApeFooterSize, 8) == QByteArrayLiteral("APETAGEX")) {
            // The footer's size counts the items and the footer, not the header.
            const quint32 size = littleEndian32(mp3, end - kApeFooterSize + 12);
            const quint32 flags = littleEndian32(mp3, end - kApeFooterSize + 20);
            const qint64 total = qint64(size) + ((flags & kApeHasHeader) ? kApeFooterSize : 0);
            if (size >= kApeFooterSize && total <= end - begin) {
                end -= static_cast<qsizetype>(total);
                continue;
            }
        }
        if (const qsizetype appended = appendedId3v2Size(mp3, begin, end)) {
            end -= appended;
            continue;
        }
        return end;
    }
}

// The frames of one MP3 file, in order. Four bytes that look like a frame
// header count as a frame when the frame before ends right there, when a
// frame of the same stream follows directly, or when the audio ends right
// after it; otherwise the search goes on one byte further. So chance bytes
// in garbage are rarely taken for a frame, and the last frame before
// garbage or the end is kept.
std::vector<Frame> findFrames(const QByteArray& mp3, qsizetype* firstTagSize) {
    const qsizetype firstTag = Id3Tag::TagSize(mp3);
    if (firstTagSize)
        *firstTagSize = firstTag;
    qsizetype begin = 0;
    while (const qsizetype size = Id3Tag::TagSize(mp3, begin))
        begin = std::min(begin + size, mp3.size());
    const qsizetype end = audioEnd(mp3, begin);

    std::vector<Frame> frames;
    qsizetype pos = begin;
    while (end - pos >= kFrameHeaderSize) {
        const auto header = parseHeader(mp3, pos);
        if (!header || header->bytes > end - pos) {
            ++pos;
            continue;
        }
        const qsizetype next = pos + header->bytes;
        const Frame* previous = frames.empty() ? nullptr : &frames.back();
        bool confirmed = end - next < kFrameHeaderSize ||
                         (previous && previous->offset + previous->header.bytes == pos &&
                          continues(previous->header, *header));
        if (!confirmed) {
            const auto following = parseHeader(mp3, next);
            confirmed = following && continues(*header, *following);
        }
        if (!confirmed) {
            ++pos;
            continue;
        }
        frames.push_back({pos, *header});
        pos = next;
    }
    return frames;
}

} // namespace

QByteArray Mp3Join::Join(const QList<QByteArray>& parts) {
    QByteArray out;
    qsizetype total = 0;
    for (const QByteArray& part : parts)
        total += part.size();
    out.reserve(total);

    bool anyFrame = false;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray& part = parts[i];
        qsizetype tagSize = 0;
        const std::vector<Frame> frames = findFrames(part, &tagSize);
        // A tag cut short would swallow the frames after it.
        if (i == 0 && tagSize <= part.size())
            out.append(part.constData(), tagSize);
        for (size_t k = 0; k < frames.size(); ++k) {
            if (k == 0 && isHeaderFrame(part, frames[k]))
                continue;
            out.append(part.constData() + frames[k].offset, frames[k].header.bytes);
            anyFrame = true;
        }
    }
    return anyFrame ? out : QByteArray();
}

QByteArray Mp3Join::AudioFrames(const QByteArray& part) {
    QByteArray out;
    const std::vector<Frame> frames = findFrames(part, nullptr);
    for (size_t k = 0; k < frames.size(); ++k) {
        if (k == 0 && isHeaderFrame(part, frames[k]))
            continue;
        out.append(part.constData() + frames[k].offset, frames[k].header.bytes);
    }
    return out;
}

qint64 Mp3Join::DurationMs(const QByteArray& mp3) {
    const std::vector<Frame> frames = findFrames(mp3, nullptr);
    double ms = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        if (k == 0 && isHeaderFrame(mp3, frames[k]))
            continue;
        ms += frames[k].header.samples * 1000.0 / frames[k].header.sampleRate;
    }
    return std::llround(ms);
}

std::optional<Mp3Join::StreamFormat> Mp3Join::Format(const QByteArray& mp3) {
    const std::vector<Frame> frames = findFrames(mp3, nullptr);
    std::optional<StreamFormat> format;
    double seconds = 0;
    double bits = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        if (k == 0 && isHeaderFrame(mp3, frames[k]))
            continue;
        const FrameHeader& h = frames[k].header;
        if (!format) {
            format = StreamFormat{mp3.mid(frames[k].offset, kFrameHeaderSize),
                                  h.sampleRate,
                                  h.mono ? 1 : 2,
                                  h.samples,
                                  h.kbps,
                                  0};
        }
        seconds += double(h.samples) / h.sampleRate;
        bits += 8.0 * h.bytes;
    }
    if (format && seconds > 0)
        format->averageKbps = int(std::lround(bits / seconds / 1000.0));
    return format;
}
