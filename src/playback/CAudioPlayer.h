#pragma once
// Placeholder until the audio layer lands.
#include <QString>
#include <functional>
class CAudioPlayer {
public:
    explicit CAudioPlayer(std::function<void(const QString&)> = {}) {}
    void StopAndFree() { m_stream = 0; }
    quint32 m_stream = 0;
};
