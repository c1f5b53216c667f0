#include "speech/VoiceNames.h"

#include "speech/RealtimeEngine.h"
#include "text/WideSpace.h"

QStringList VoiceNames::Known() {
    QStringList names{QStringLiteral("alloy"), QStringLiteral("echo"), QStringLiteral("fable"),
                      QStringLiteral("onyx"),  QStringLiteral("nova"), QStringLiteral("shimmer")};
    for (const QString& voice : RealtimeEngine::Voices()) {
        if (!names.contains(voice))
            names << voice;
    }
    return names;
}

QString VoiceNames::Match(const QString& text) {
    const QString name = WideSpace::Trim(text).toLower();
    return Known().contains(name) ? name : QString();
}
