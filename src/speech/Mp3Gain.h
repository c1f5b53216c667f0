#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Changes the loudness of an MP3 stream without decoding it: every granule
// of a Layer III frame carries, per channel, a global_gain in its side
// information that scales all its samples by 2^(1/4) per step (1.5 dB), so
// adding the same number of steps to each makes the whole stream louder or
// quieter and leaves the coded sound as it is: no second lossy encoding,
// and the joints between parts joined later stay where they were.
//
// Understands MPEG 1, 2 and 2.5 Layer III, mono and stereo, CBR and VBR,
// behind ID3v2 tags or not. A frame protected by a CRC gets its CRC
// written anew where the old one was right. The Xing, Info and VBRI header
// frames hold no sound and stay as they are (so a LAME tag's CRC of the
// music no longer matches, which players do not check); so does anything
// that is no frame of the stream. A field that would go below 0 or above
// 255 stops there, and the result says how many did: those granules
// change by less than asked.
class Mp3Gain {
public:
    Mp3Gain() = delete;

    // 20 · log10(2^(1/4)): what one step of global_gain changes, in dB.
    static constexpr double kStepDb = 1.5051499783199060;

    struct Result {
        int frames = 0;   // audio frames changed (or, for 0 steps, found)
        int fields = 0;   // global_gain fields among them (granules × channels)
        int clamped = 0;  // fields that stopped at 0 or 255
        int lowest = 255; // the smallest global_gain before the change
        int highest = 0;  // the largest
    };

    // Adds steps (negative: quieter) to every global_gain of the audio
    // frames in mp3. Nothing, with a German reason in *error, when mp3
    // holds no Layer III audio frame; mp3 is unchanged then. 0 steps
    // changes no byte.
    static std::optional<Result> Apply(QByteArray& mp3, int steps, QString* error = nullptr);

    // The whole number of steps nearest to db.
    static int StepsFor(double db);
};
