#include "speech/SynthesisSettings.h"

#include "speech/SpeechEngine.h"

QString SynthesisSettings::EngineName(const QString& engine) {
    return SpeechEngine::Describe(engine).name;
}

bool SynthesisSettings::IsPaid() const {
    return SpeechEngine::Describe(engine).paid;
}
