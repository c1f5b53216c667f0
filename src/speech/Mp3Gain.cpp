#include "speech/Mp3Gain.h"

#include "speech/Id3Tag.h"
#include "speech/Mp3Frames.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr qsizetype kCrcBytes = 2;

using FrameHeader = Mp3Frames::Header;
using Frame = Mp3Frames::Frame;
constexpr Mp3Frames::Version kMpeg1 = Mp3Frames::kMpeg1;
constexpr qsizetype kHeaderBytes = Mp3Frames::kHeaderBytes;

qsizetype sideInfoBytes(const FrameHeader& h) {
    return Mp3Frames::SideInfoBytes(h);
}

// The frames of the stream after its leading ID3v2 tags.
std::vector<Frame> findFrames(const QByteArray& mp3) {
    qsizetype pos = 0;
    while (const qsizetype tag = Id3Tag::TagSize(mp3, pos))
        pos = std::min(pos + tag, mp3.size());
    return Mp3Frames::Find(mp3, pos, mp3.size());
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
    std::erase_if(frames, [&mp3](const Frame& f) {
        const FrameHeader& h = f.header;
        return kHeaderBytes + (h.crc ? kCrcBytes : 0) + sideInfoBytes(h) > h.bytes ||
               Mp3Frames::IsHeaderFrame(mp3, f);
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
