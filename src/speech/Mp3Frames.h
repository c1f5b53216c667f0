#pragma once

#include <QByteArray>

#include <optional>
#include <vector>

// The frames of an MPEG 1, 2 or 2.5 layer III stream, as the joiner and the
// gain changer find them: a frame header's fields, and where in the bytes
// the frames of one stream lie.
class Mp3Frames {
public:
    Mp3Frames() = delete;

    static constexpr qsizetype kHeaderBytes = 4;

    enum Version { kMpeg1, kMpeg2, kMpeg25 };

    struct Header {
        Version version;
        int sampleRate;
        bool mono;
        bool crc;
        int bytes;   // the whole frame, header included
        int samples; // per channel
        int kbps;
    };

    struct Frame {
        qsizetype offset;
        Header header;
    };

    // The layer III frame header at data[at], which must hold four bytes;
    // nothing for reserved values, free format or other layers.
    static std::optional<Header> ParseHeader(const QByteArray& data, qsizetype at);
    // Frames of one stream share version, sample rate and channel count; a
    // header that differs from its neighbour is most likely chance bytes.
    static bool Continues(const Header& a, const Header& b);
    // The side information's length after the header (and its CRC).
    static qsizetype SideInfoBytes(const Header& h);
    // The frames in mp3[begin, end). Four bytes that look like a header
    // count as a frame when the frame before ends there (of the same
    // stream), when a frame of the stream follows directly, or when the data
    // end right after it; otherwise the search goes on a byte further, so
    // that chance bytes in a tag or in garbage are rarely taken for a frame.
    static std::vector<Frame> Find(const QByteArray& mp3, qsizetype begin, qsizetype end);
    // A Xing, Info or VBRI frame: the header frame encoders put first, which
    // describes the file and holds no sound. Its tag follows the side
    // information; LAME puts it there without counting the CRC of a
    // protected frame, and readers look in both places, so both count.
    static bool IsHeaderFrame(const QByteArray& data, const Frame& frame);
};
