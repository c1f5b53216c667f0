#include "speech/VoiceNames.h"

#include "speech/SpeechEngine.h"
#include "text/WideSpace.h"

QStringList VoiceNames::Known() {
    return SpeechEngine::KnownVoices();
}

QString VoiceNames::Match(const QString& text) {
    const QString name = WideSpace::Trim(text).toLower();
    return Known().contains(name) ? name : QString();
}
