#include "speech/Mp3Gain.h"

#include "speech/Id3Tag.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr qsizetype kHeaderBytes = 4;
constexpr qsizetype kCrcBytes = 2;

enum Version { kMpeg1, kMpeg2, kMpeg25 };

struct FrameHeader {
    Version version;
    int sampleRate;
    bool mono;
    bool crc;
    qsizetype bytes; // the whole frame, header included
};

// The layer III frame header at p, which must hold four bytes; nothing for
// reserved values, free format, other layers.
std::optional<FrameHeader> parseHeader(const uchar* p) {
    static constexpr int kBitratesMpeg1[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                               112, 128, 160, 192, 224, 256, 320, 0};
    static constexpr int kBitratesMpeg2[16] = {0,  8,  16, 24,  32,  40,  48,  56,
                                               64, 80, 96, 112, 128, 144, 160, 0};
    static constexpr int kSampleRatesMpeg1[3] = {44100, 48000, 32000};
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int versionBits = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    if (versionBits == 1 || layerBits != 1 || bitrateIndex == 0 || bitrateIndex == 15 ||
        rateIndex == 3 || (p[3] & 3) == 2)
        return std::nullopt;
    FrameHeader h{};
    h.version = versionBits == 3 ? kMpeg1 : versionBits == 2 ? kMpeg2 : kMpeg25;
    h.sampleRate = kSampleRatesMpeg1[rateIndex] / (h.version == kMpeg1   ? 1
                                                   : h.version == kMpeg2 ? 2
                                                                         : 4);
    h.mono = (p[3] >> 6) == 3;
    h.crc = !(p[1] & 1);
    const int kbps =
        h.version == kMpeg1 ? kBitratesMpeg1[bitrateIndex] : kBitratesMpeg2[bitrateIndex];
    const int slotsPerKbit = h.version == kMpeg1 ? 144 : 72; // samples per frame / 8
    h.bytes = qsizetype(slotsPerKbit * kbps * 1000 / h.sampleRate + ((p[2] >> 1) & 1));
    return h;
}

bool continues(const FrameHeader& a, const FrameHeader& b) {
    return a.version == b.version && a.sampleRate == b.sampleRate && a.mono == b.mono;
}

qsizetype sideInfoBytes(const FrameHeader& h) {
    return h.version == kMpeg1 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
}

struct Frame {
    qsizetype offset;
    FrameHeader header;
};

// The frames of the stream after its leading ID3v2 tags. Four bytes that
// look like a header count as a frame when the frame before ends there (of
// the same stream), when a frame of the stream follows directly, or when
// the data end right after it; otherwise the search goes on a byte
// further, so that chance bytes in a tag or in garbage are rarely taken
// for a frame (and never changed).
std::vector<Frame> findFrames(const QByteArray& mp3) {
    qsizetype pos = 0;
    while (const qsizetype tag = Id3Tag::TagSize(mp3, pos))
        pos = std::min(pos + tag, mp3.size());
    const auto* data = reinterpret_cast<const uchar*>(mp3.constData());
    const qsizetype end = mp3.size();
    std::vector<Frame> frames;
    while (end - pos >= kHeaderBytes) {
        const auto header = parseHeader(data + pos);
        if (!header || header->bytes > end - pos) {
            ++pos;
            continue;
        }
        const qsizetype next = pos + header->bytes;
        const Frame* previous = frames.empty() ? nullptr : &frames.back();
        bool confirmed = end - next < kHeaderBytes ||
                         (previous && previous->offset + previous->header.bytes == pos &&
                          continues(previous->header, *header));
        if (!confirmed) {
            const auto following = parseHeader(data + next);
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

// A Xing, Info or VBRI frame: the header frame encoders put first, which
// describes the file and holds no sound. Its tag follows the side
// information; LAME puts it there without counting the CRC of a protected
// frame, and readers look in both places, so both count.
bool isHeaderFrame(const uchar* frame, const FrameHeader& h) {
    const auto tagAt = [&](qsizetype offset, const char* tag) {
        return offset + 4 <= h.bytes && std::equal(tag, tag + 4, frame + offset);
    };
    const auto xingAt = [&](qsizetype offset) {
        return tagAt(offset, "Xing") || tagAt(offset, "Info");
    };
    const qsizetype afterSideInfo = kHeaderBytes + sideInfoBytes(h);
    return xingAt(afterSideInfo) || (h.crc && xingAt(afterSideInfo + kCrcBytes)) ||
           tagAt(kHeaderBytes + 32, "VBRI");
}

// Where the global_gain fields lie in a frame's side information, in bits
// from its start, granule by granule and channel by channel. MPEG 1: 9 bits
// main_data_begin, 5 (mono) or 3 private bits, 4 scfsi bits per channel,
// then two granules of 59 bits per channel; MPEG 2 and 2.5: 8 bits
// main_data_begin, 1 (mono) or 2 private bits, then one granule of 63 bits
// per channel. In each, global_gain follows part2_3_length (12 bits) and
// big_values (9).
int gainFields(const FrameHeader& h, int offsets[4]) {
    const int channels = h.mono ? 1 : 2;
    constexpr int kGainInGranule = 12 + 9;
    int count = 0;
    if (h.version == kMpeg1) {
        const int start = 9 + (h.mono ? 5 : 3) + 4 * channels;
        for (int granule = 0; granule < 2; ++granule) {
            for (int channel = 0; channel < channels; ++channel)
                offsets[count++] = start + (granule * channels + channel) * 59 + kGainInGranule;
        }
    } else {
        const int start = 8 + (h.mono ? 1 : 2);
        for (int channel = 0; channel < channels; ++channel)
            offsets[count++] = start + channel * 63 + kGainInGranule;
    }
    return count;
}

int readByteAt(const uchar* p, int bit) {
    const int shift = bit % 8;
    const int value = (p[bit / 8] << 8 | p[bit / 8 + 1]) >> (8 - shift);
    return value & 0xFF;
}

void writeByteAt(uchar* p, int bit, int value) {
    const int shift = bit % 8;
    const int both = (p[bit / 8] << 8 | p[bit / 8 + 1]);
    const int mask = 0xFF << (8 - shift);
    const int changed = (both & ~mask) | ((value & 0xFF) << (8 - shift));
    p[bit / 8] = uchar(changed >> 8);
    p[bit / 8 + 1] = uchar(changed);
}

// The CRC-16 (polynomial 0x8005, starting at 0xFFFF) a protected layer III
// frame carries over the last two bytes of its header and its side
// information.
quint16 frameCrc(const uchar* frame, qsizetype sideBytes) {
    quint16 crc = 0xFFFF;
    const auto feed = [&crc](uchar byte) {
        for (int i = 7; i >= 0; --i) {
            const bool bit = (byte >> i) & 1;
            const bool top = crc & 0x8000;
            crc = quint16(crc << 1);
            if (bit != top)
                crc ^= 0x8005;
        }
    };
    feed(frame[2]);
    feed(frame[3]);
    const uchar* side = frame + kHeaderBytes + kCrcBytes;
    for (qsizetype i = 0; i < sideBytes; ++i)
        feed(side[i]);
    return crc;
}

// Counts the global_gain fields of the audio frame at frame into result:
// their lowest and highest value, and how many steps would clamp.
void countFrame(const uchar* frame, const FrameHeader& h, int steps, Mp3Gain::Result& result) {
    const uchar* side = frame + kHeaderBytes + (h.crc ? kCrcBytes : 0);
    int offsets[4];
    const int count = gainFields(h, offsets);
    for (int i = 0; i < count; ++i) {
        const int gain = readByteAt(side, offsets[i]);
        result.lowest = std::min(result.lowest, gain);
        result.highest = std::max(result.highest, gain);
        const int wanted = gain + steps;
        result.clamped += wanted < 0 || wanted > 255 ? 1 : 0;
    }
    result.fields += count;
    ++result.frames;
}

// Adds steps to the global_gain fields of the audio frame at frame, within
// 0..255, and writes its CRC anew where the old one was right.
void changeFrame(uchar* frame, const FrameHeader& h, int steps) {
    const qsizetype sideBytes = sideInfoBytes(h);
    uchar* side = frame + kHeaderBytes + (h.crc ? kCrcBytes : 0);
    const bool crcWasRight =
        h.crc && frameCrc(frame, sideBytes) == quint16(frame[4] << 8 | frame[5]);
    int offsets[4];
    const int count = gainFields(h, offsets);
    for (int i = 0; i < count; ++i)
        writeByteAt(side, offsets[i], std::clamp(readByteAt(side, offsets[i]) + steps, 0, 255));
    if (crcWasRight) {
        const quint16 crc = frameCrc(frame, sideBytes);
        frame[4] = uchar(crc >> 8);
        frame[5] = uchar(crc);
    }
}

} // namespace

std::optional<Mp3Gain::Result> Mp3Gain::Apply(QByteArray& mp3, int steps, QString* error) {
    std::vector<Frame> frames = findFrames(mp3);
    const auto* read = reinterpret_cast<const uchar*>(mp3.constData());
    // The side information must fit in the frame; a header frame holds no
    // sound.
    std::erase_if(frames, [read](const Frame& f) {
        const FrameHeader& h = f.header;
        return kHeaderBytes + (h.crc ? kCrcBytes : 0) + sideInfoBytes(h) > h.bytes ||
               isHeaderFrame(read + f.offset, h);
    });
    if (frames.empty()) {
        if (error)
            *error = QStringLiteral("Die Daten enthalten keine MP3-Audioframes (MPEG Layer III).");
        return std::nullopt;
    }
    Result result;
    for (const Frame& f : frames)
        countFrame(read + f.offset, f.header, steps, result);
    if (steps != 0) {
        auto* data = reinterpret_cast<uchar*>(mp3.data());
        for (const Frame& f : frames)
            changeFrame(data + f.offset, f.header, steps);
    }
    return result;
}

int Mp3Gain::StepsFor(double db) {
    return int(std::lround(db / kStepDb));
}
