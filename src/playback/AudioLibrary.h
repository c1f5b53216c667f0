#pragma once

#include <QString>
#include <QtGlobal>

// The program's audio output: MP3 files decoded with libmpg123 and played
// through SDL2 on the default output device. Streams are named by 32-bit
// handles; 0 never names a stream, and handles are counted up for the whole
// process (also across Free and Init), so a freed handle is not taken for a
// live one until 2^32 streams later.
//
// Init and Free are counted: every successful Init needs one Free, and the
// last Free closes the device and releases every stream still open. Free
// without a matching Init does nothing.
class AudioLibrary {
public:
    // Results of ChannelIsActive.
    static constexpr int kStopped = 0;
    static constexpr int kPlaying = 1;

    // The output rate the device is opened with; files of other rates and
    // channel counts are converted to it.
    static constexpr int kOutputRate = 44100;

    AudioLibrary() = delete;

    // Opens the default output device. False when SDL's audio can not be
    // started or no device can be opened.
    static bool Init();
    static void Free();

    // Decodes the whole MP3 file into a new stream, stopped at its start.
    // 0 when the library is not initialised, or the path names no readable
    // file in which libmpg123 finds at least one audio frame.
    static quint32 StreamCreateFile(const QString& path);
    static void StreamFree(quint32 handle);

    // Starts or resumes playback. A stream that has played to its end stays
    // at its end.
    static void ChannelPlay(quint32 handle);
    static void ChannelStop(quint32 handle);

    // kPlaying while the stream plays, kStopped otherwise: also for 0, for an
    // unknown or freed handle and once the stream has played to its end.
    static int ChannelIsActive(quint32 handle);
};
