#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// Ties the audio library's lifetime to its owner (the main window) and holds
// the one stream being played.
class CAudioPlayer {
public:
    // Opens the audio output. When that fails, reportFailure gets the text
    // to show the user and the player goes on without sound: every later
    // stream creation then gives 0.
    explicit CAudioPlayer(std::function<void(const QString&)> reportFailure = {});
    ~CAudioPlayer();

    // Each player holds one Init of the library; a copy would free it twice.
    CAudioPlayer(const CAudioPlayer&) = delete;
    CAudioPlayer& operator=(const CAudioPlayer&) = delete;

    // Stops and releases m_stream, if any, and sets it to 0.
    void StopAndFree();

    // The stream being played or last played; 0 when there is none.
    quint32 m_stream;
};
