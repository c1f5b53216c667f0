#include "speech/SynthesisSettings.h"

QString SynthesisSettings::EngineName(Engine engine) {
    switch (engine) {
    case Engine::OpenAI:
        return QStringLiteral("OpenAI Sprachausgabe");
    case Engine::Realtime:
        return QStringLiteral("OpenAI Realtime");
    case Engine::Local:
        return QStringLiteral("Lokal (offline)");
    }
    return {};
}
