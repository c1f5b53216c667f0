#pragma once

#include "speech/PriceTable.h"
#include "speech/PronunciationList.h"
#include "speech/SpeechRequest.h"

#include <QString>

#include <optional>

// How a run turns texts into speech: the engine and what it needs.
struct SynthesisSettings {
    enum class Engine { OpenAI, Realtime, Local };

    Engine engine = Engine::OpenAI;
    QString apiKey;
    SpeechRequest::Options http; // speech endpoint: address, model, CA, time-out
    int partLimit = 4096;        // longest text of one request, in characters (engines
                                 // that take any length ignore it)
    int realtimePartLimit = 600; // the same for the Realtime engine (its own, shorter default)
    // Readings of a part whose transcript differs from its text: this many
    // more at most, the closest one kept.
    int rereads = 2;
    int parallel = 4;           // requests at once; 1 runs one after another (engines
                                // may allow fewer)
    QString documentName;       // album of the files' tags
    int sectionCount = 0;       // track count of the files' tags
    int retryBaseDelayMs = 500; // first wait before a retry without advice
    QString realtimeUrl = QStringLiteral("wss://api.openai.com/v1/realtime");
    QString realtimeModel = QStringLiteral("gpt-realtime-2.1-mini");
    PronunciationList pronunciations; // applied to every part before it is spoken
    // The integrated loudness every file is brought to (LUFS); nothing
    // leaves the engine's loudness as it is.
    std::optional<double> loudnessLufs;
    PriceTable prices; // what the paid engines cost, for the estimate before a run

    // Whether the engine sends the text to a paid service.
    bool IsPaid() const;
    // The longest text the chosen engine takes at once (0: any length), as
    // the engine itself applies it.
    int EnginePartLimit() const;

    // The name users see, for tags and messages.
    static QString EngineName(Engine engine);
};
