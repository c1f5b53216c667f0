#pragma once

#include "speech/PriceTable.h"
#include "speech/PronunciationList.h"
#include "speech/SpeechRequest.h"

#include <QHash>
#include <QString>

#include <optional>

// How a run turns texts into speech: the engine and what it needs.
struct SynthesisSettings {
    // The keys of the engines the program brings (pref.ini "ENGINE",
    // --engine); SpeechEngine's table knows every engine by its key.
    struct Engine {
        static inline const QString OpenAI = QStringLiteral("openai");
        static inline const QString Realtime = QStringLiteral("realtime");
        static inline const QString Local = QStringLiteral("local");
    };

    QString engine = Engine::OpenAI;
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
    bool changedOnly = false;   // runs leave the sections whose file is current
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
    // Settings of engines that keep them under pref.ini keys of their own
    // (named in their SpeechEngine::Description), by key.
    QHash<QString, QString> engineOptions;

    // Whether the engine sends the text to a paid service.
    bool IsPaid() const;

    // The name users see, for tags and messages.
    static QString EngineName(const QString& engine);
};
