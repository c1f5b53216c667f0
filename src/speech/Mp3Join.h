#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

// Joins the MP3 answers to the requests of one long text into one MP3 file,
// and measures MP3 data. Understands MPEG 1, 2 and 2.5 layer III frames (the
// service's format); anything else in the data is skipped.
class Mp3Join {
public:
    Mp3Join() = delete;

    // The audio frames of all parts, in order, as one file. The first part's
    // leading ID3v2 tag stays in front; every other tag (later parts' ID3v2
    // tags, and ID3v1, APE and appended ID3v2.4 tags at the ends of parts)
    // is left out, as are the Xing, Info and VBRI header frames, which
    // describe one part's length and would mislead players about the whole.
    // Bytes between frames that are no frame, and a frame cut short, are
    // skipped.
    //
    // The parts should share sample rate and channel count; they are not
    // converted. Empty when no part holds a frame.
    static QByteArray Join(const QList<QByteArray>& parts);
    // The audio frames of one part as Join takes them from a part after the
    // first: no tag, no header frame. Empty when it holds no frame.
    static QByteArray AudioFrames(const QByteArray& part);

    // The playing time of the audio frames in mp3, in milliseconds (a header
    // frame plays nothing); 0 when there are none.
    static qint64 DurationMs(const QByteArray& mp3);

    // What the audio frames of an MP3 stream say about it.
    struct StreamFormat {
        QByteArray firstHeader; // the four header bytes of the first audio frame
        int sampleRate = 0;
        int channels = 0;
        int samplesPerFrame = 0; // per channel
        int bitrateKbps = 0;     // of the first audio frame
        int averageKbps = 0;     // over all audio frames, rounded
    };
    // Nothing when mp3 holds no audio frame.
    static std::optional<StreamFormat> Format(const QByteArray& mp3);
};
