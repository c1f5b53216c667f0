#pragma once

#include "speech/Mp3Join.h"

#include <QByteArray>

// Silence as MP3 frames of a given stream: the pause an audiobook puts
// between two chapters. Each frame has the first audio frame's header of the
// chapter before it (so the book keeps one sample rate, channel count and
// bit rate), no CRC and no padding, and all-zero side information and main
// data, which every decoder plays as silence. The frames are made alone,
// without the chapters' audio, so a writer can put them into a book it
// writes piece by piece.
class SilenceGenerator {
public:
    SilenceGenerator() = delete;

    // Whole frames playing as close to ms milliseconds as frames allow;
    // empty for ms <= 0 or a format without a usable header.
    static QByteArray Frames(const Mp3Join::StreamFormat& like, qint64 ms);
    // How many frames Frames makes for ms.
    static qint64 FrameCount(const Mp3Join::StreamFormat& like, qint64 ms);
};
