#include "playback/CAudioPlayer.h"

#include "playback/AudioLibrary.h"

CAudioPlayer::CAudioPlayer(std::function<void(const QString&)> reportFailure) : m_stream(0) {
    if (!AudioLibrary::Init() && reportFailure)
        reportFailure(QStringLiteral("BASS konnte nicht initialisiert werden"));
}

CAudioPlayer::~CAudioPlayer() {
    // Also after a failed Init; the last Free releases any stream still open.
    AudioLibrary::Free();
}

void CAudioPlayer::StopAndFree() {
    if (m_stream == 0)
        return;
    AudioLibrary::ChannelStop(m_stream);
    AudioLibrary::StreamFree(m_stream);
    m_stream = 0;
}
