#include "speech/SynthesisSettings.h"

#include "speech/SpeechEngine.h"

QString SynthesisSettings::EngineName(Engine engine) {
    return SpeechEngine::Describe(engine).name;
}

bool SynthesisSettings::IsPaid() const {
    return SpeechEngine::Describe(engine).paid;
}

int SynthesisSettings::EnginePartLimit() const {
    switch (engine) {
    case Engine::OpenAI:
        return partLimit;
    case Engine::Realtime:
        return realtimePartLimit;
    case Engine::Local:
        break;
    }
    return 0;
}
