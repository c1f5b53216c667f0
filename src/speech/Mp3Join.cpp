#include "speech/Mp3Join.h"

#include "speech/Id3Tag.h"
#include "speech/Mp3Frames.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

constexpr qsizetype kId3v1Size = 128;
constexpr qsizetype kApeFooterSize = 32;
constexpr quint32 kApeHasHeader = 0x80000000u;

using FrameHeader = Mp3Frames::Header;
using Frame = Mp3Frames::Frame;

quint8 byteAt(const QByteArray& data, qsizetype i) {
    return static_cast<quint8>(data[i]);
}

quint32 littleEndian32(const QByteArray& data, qsizetype at) {
    return quint32(byteAt(data, at)) | quint32(byteAt(data, at + 1)) << 8 |
           quint32(byteAt(data, at + 2)) << 16 | quint32(byteAt(data, at + 3)) << 24;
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

    return Mp3Frames::Find(mp3, begin, end);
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
            if (k == 0 && Mp3Frames::IsHeaderFrame(part, frames[k]))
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
        if (k == 0 && Mp3Frames::IsHeaderFrame(part, frames[k]))
            continue;
        out.append(part.constData() + frames[k].offset, frames[k].header.bytes);
    }
    return out;
}

qint64 Mp3Join::DurationMs(const QByteArray& mp3) {
    const std::vector<Frame> frames = findFrames(mp3, nullptr);
    double ms = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        if (k == 0 && Mp3Frames::IsHeaderFrame(mp3, frames[k]))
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
        if (k == 0 && Mp3Frames::IsHeaderFrame(mp3, frames[k]))
            continue;
        const FrameHeader& h = frames[k].header;
        if (!format) {
            format = StreamFormat{mp3.mid(frames[k].offset, Mp3Frames::kHeaderBytes),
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
