#pragma once

#include "speech/PcmAudio.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

class CancelToken;

// MP3 decoded with libmpg123 into 16-bit PCM, whole or piece by piece. The
// encoder's delay and padding that a LAME Info frame names are dropped, as
// a player drops them.
class Mp3Decoder {
public:
    Mp3Decoder() = delete;

    // Receives decoded frames (channels interleaved) with their format,
    // which may change between calls (a book joined from different streams).
    using Sink =
        std::function<void(const int16_t* samples, size_t frames, int channels, int sampleRate)>;

    // All of mp3; nothing, with a German reason in *error, when it holds no
    // audio or changes its format on the way.
    static std::optional<PcmAudio> Decode(const QByteArray& mp3, QString* error = nullptr);

    // mp3 piece by piece into sink; false, with the reason in *error, when
    // it holds no audio or cannot be decoded to the end.
    static bool Stream(const QByteArray& mp3, const Sink& sink, QString* error = nullptr);
    // What StreamFile gives of the encoder's delay and padding.
    enum class Padding {
        Dropped, // as a player drops them
        Kept,    // every frame's samples, as a book of joined frames plays them
    };
    // The file at path piece by piece, never all of it in memory. When
    // cancel is cancelled it stops before the next piece: false, *error
    // "abgebrochen.".
    static bool StreamFile(const QString& path, const Sink& sink, QString* error = nullptr,
                           Padding padding = Padding::Dropped, const CancelToken* cancel = nullptr);
};
