#pragma once

#include "speech/SynthesisSettings.h"

#include <QString>

#include <optional>

// The run's settings as pref.ini keeps them in its "Settings" section:
// "ENGINE" (openai, realtime, local), "MODEL", "PARALLEL", "PART-LIMIT",
// "REALTIME-URL" (without it, Realtime follows the speech address),
// "REALTIME-PART-LIMIT", "REREADS" (more readings of a part read
// differently, 0 to 2), "LOUDNESS" (LUFS every file is brought to; empty:
// off), "CHAPTER-PAUSE" (seconds between an audiobook's chapters) and the
// prices of PriceTable.
class SynthesisConfig {
public:
    // The engine the user chose; without an API key the local engine
    // speaks, so that a fresh install converts at once.
    // engine, when given, replaces the chosen one.
    static SynthesisSettings Load(const QString& prefPath, const QString& apiKey,
                                  const QString& baseUrl,
                                  std::optional<SynthesisSettings::Engine> engine = {});
    static SynthesisSettings::Engine ActiveEngine(const QString& prefPath, const QString& apiKey);
    static SynthesisSettings::Engine StoredEngine(const QString& prefPath);
    static bool StoreEngine(const QString& prefPath, SynthesisSettings::Engine engine,
                            int* errorCode = nullptr);
    // "CHANGED-ONLY": a run leaves out the sections whose file is current.
    static bool ChangedOnly(const QString& prefPath);
    static bool StoreChangedOnly(const QString& prefPath, bool on, int* errorCode = nullptr);
    // "LOUDNESS": the target of LoudnessNormaliser; nothing when empty,
    // no number or outside its range.
    static std::optional<double> Loudness(const QString& prefPath);
    // Writes the target ("%.1f"), or an empty value for nothing.
    static bool StoreLoudness(const QString& prefPath, std::optional<double> lufs,
                              int* errorCode = nullptr);
    // "CHAPTER-PAUSE": seconds of silence between an audiobook's chapters,
    // kDefaultChapterPauseMs when unset or no number; at most kMaxChapterPauseMs.
    static qint64 ChapterPauseMs(const QString& prefPath);
    static bool StoreChapterPauseMs(const QString& prefPath, qint64 ms, int* errorCode = nullptr);
    static constexpr qint64 kDefaultChapterPauseMs = 1500;
    static constexpr qint64 kMaxChapterPauseMs = 60000;
    static QString EngineKey(SynthesisSettings::Engine engine);
    static bool ParseEngine(const QString& key, SynthesisSettings::Engine& engine);
};
