#pragma once

#include "speech/SynthesisSettings.h"

#include <QString>

// The run's settings as pref.ini keeps them in its "Settings" section:
// "ENGINE" (openai, realtime, local), "MODEL", "PARALLEL", "PART-LIMIT" and
// "REALTIME-URL".
class SynthesisConfig {
public:
    // The engine the user chose; without an API key the local engine
    // speaks, so that a fresh install converts at once.
    static SynthesisSettings Load(const QString& prefPath, const QString& apiKey,
                                  const QString& baseUrl);
    static SynthesisSettings::Engine StoredEngine(const QString& prefPath);
    static bool StoreEngine(const QString& prefPath, SynthesisSettings::Engine engine,
                            int* errorCode = nullptr);
    static QString EngineKey(SynthesisSettings::Engine engine);
    static bool ParseEngine(const QString& key, SynthesisSettings::Engine& engine);
};
