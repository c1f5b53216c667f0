#include "speech/Mp3Frames.h"

namespace {

quint8 byteAt(const QByteArray& data, qsizetype i) {
    return static_cast<quint8>(data[i]);
}

} // namespace

std::optional<Mp3Frames::Header> Mp3Frames::ParseHeader(const QByteArray& data, qsizetype at) {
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

    Header h{};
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

bool Mp3Frames::Continues(const Header& a, const Header& b) {
    return a.version == b.version && a.sampleRate == b.sampleRate && a.mono == b.mono;
}

qsizetype Mp3Frames::SideInfoBytes(const Header& h) {
    return h.version == kMpeg1 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
}

std::vector<Mp3Frames::Frame> Mp3Frames::Find(const QByteArray& mp3, qsizetype begin,
                                              qsizetype end) {
    std::vector<Frame> frames;
    qsizetype pos = begin;
    while (end - pos >= kHeaderBytes) {
        const auto header = ParseHeader(mp3, pos);
        if (!header || header->bytes > end - pos) {
            ++pos;
            continue;
        }
        const qsizetype next = pos + header->bytes;
        const Frame* previous = frames.empty() ? nullptr : &frames.back();
        bool confirmed = end - next < kHeaderBytes ||
                         (previous && previous->offset + previous->header.bytes == pos &&
                          Continues(previous->header, *header));
        if (!confirmed) {
            const auto following = ParseHeader(mp3, next);
            confirmed = following && Continues(*header, *following);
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
bool Mp3Frames::IsHeaderFrame(const QByteArray& data, const Frame& f) {
    const Header& h = f.header;
    const qsizetype sideInfo = SideInfoBytes(h);
    const qsizetype xing = kHeaderBytes + sideInfo;
    const qsizetype vbri = kHeaderBytes + 32;
    auto tagAt = [&](qsizetype offset, const char* tag) {
        return offset + 4 <= h.bytes && data.mid(f.offset + offset, 4) == tag;
    };
    auto xingAt = [&](qsizetype offset) { return tagAt(offset, "Xing") || tagAt(offset, "Info"); };
    return xingAt(xing) || (h.crc && xingAt(xing + 2)) || tagAt(vbri, "VBRI");
}
