#include "speech/SilenceGenerator.h"

#include <cmath>

qint64 SilenceGenerator::FrameCount(const Mp3Join::StreamFormat& like, qint64 ms) {
    if (ms <= 0 || like.sampleRate <= 0 || like.samplesPerFrame <= 0)
        return 0;
    const double frameMs = like.samplesPerFrame * 1000.0 / like.sampleRate;
    return std::max<qint64>(1, std::llround(double(ms) / frameMs));
}

QByteArray SilenceGenerator::Frames(const Mp3Join::StreamFormat& like, qint64 ms) {
    const qint64 count = FrameCount(like, ms);
    if (count == 0 || like.firstHeader.size() != 4 || like.bitrateKbps <= 0)
        return {};
    QByteArray header = like.firstHeader;
    header[1] = char(quint8(header[1]) | 0x01);  // protection bit set: no CRC follows
    header[2] = char(quint8(header[2]) & ~0x02); // no padding byte
    const int bytes = like.samplesPerFrame / 8 * like.bitrateKbps * 1000 / like.sampleRate;
    if (bytes <= header.size())
        return {};
    // Zero side information: no main data, no scale factors, no Huffman
    // values, so the frame decodes to zeros.
    QByteArray frame = header + QByteArray(bytes - header.size(), '\0');
    return frame.repeated(count);
}
