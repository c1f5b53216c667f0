#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// What libmpg123, the decoder the program plays through, makes of MP3 data:
// the tests' independent view of joined and tagged files.
struct Mpg123Probe {
    // What happens to the encoder's delay and padding that LAME's Info tag names.
    enum class Gapless {
        Off, // kept: every frame's samples, so that counts add up across joined files
        On,  // dropped, as a player does
    };

    bool opened = false;
    bool decodeError = false; // reading stopped with an error before the end
    qint64 samples = 0;       // per channel, decoder delay included unless Gapless::On
    long rate = 0;
    int channels = 0;
    int formatChanges = 0;   // MPG123_NEW_FORMAT answers; 1 for a uniform stream
    int bitrate = 0;         // kbit/s, of the last frame
    int vbr = -1;            // mpg123_vbr, of the last frame
    std::vector<qint16> pcm; // the decoded samples, channels interleaved

    // The ID3v2 fields as libmpg123's own tag reader sees them.
    bool hasId3v2 = false;
    QString title;
    QString album;
    QString artist;
    QString track; // the TRCK text as it stands

    // Decoded to the end without an error, and not empty.
    bool ok() const { return opened && !decodeError && samples > 0; }

    // Decodes all of mp3 (through a temporary file) and reads its tags.
    static Mpg123Probe Run(const QByteArray& mp3, Gapless gapless = Gapless::Off);
};
