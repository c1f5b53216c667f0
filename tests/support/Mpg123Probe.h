#pragma once

#include <QByteArray>
#include <QString>

// What libmpg123, the decoder the program plays through, makes of MP3 data:
// the tests' independent view of joined and tagged files.
struct Mpg123Probe {
    bool opened = false;
    bool decodeError = false; // reading stopped with an error before the end
    qint64 samples = 0;       // per channel, decoder delay included (no gapless trimming)
    long rate = 0;
    int channels = 0;
    int formatChanges = 0; // MPG123_NEW_FORMAT answers; 1 for a uniform stream

    // The ID3v2 fields as libmpg123's own tag reader sees them.
    bool hasId3v2 = false;
    QString title;
    QString album;
    QString artist;
    QString track; // the TRCK text as it stands

    // Decodes all of mp3 (through a temporary file) and reads its tags.
    static Mpg123Probe Run(const QByteArray& mp3);
};
