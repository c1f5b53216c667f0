#pragma once

#include "speech/ConversionJob.h"
#include "speech/SynthesisSettings.h"

#include <QString>

class SpeechEngine;

// What made a section's MP3 file: engine, model, voice, speed, part length,
// a hash of the text and, when the run evens it, the loudness. Written into
// every file's tag, so that a later run can tell a file that is still
// current from one made from something else (another text, voice, speed,
// engine, pronunciation or loudness).
class SectionFingerprint {
public:
    SectionFingerprint() = delete;

    enum class State {
        Missing,  // no file
        Current,  // the file was made from exactly this
        Outdated, // the file was made from something else, or says nothing
    };

    // The fingerprint of what a run with settings (and its engine) makes
    // of job: the engine's key, model and part length, the voice, the
    // speed ("%.2f") and a hash of the text. The hash covers the text as
    // written and as spoken, so the pronunciation list's entries that apply
    // to this text count, others do not. Uses the job's parts when it has
    // them.
    static QString Of(const ConversionJob& job, const SynthesisSettings& settings,
                      const SpeechEngine& engine);
    static QString Of(const ConversionJob& job, const SynthesisSettings& settings);

    // The fingerprint in the tag of the MP3 file at path; empty when the
    // file has none (or no tag, or cannot be read).
    static QString Read(const QString& path);

    // How the file at path relates to the fingerprint expected.
    static State FileState(const QString& path, const QString& expected);
    // How job's file relates to what settings would make of the job now; a
    // missing file is told without hashing the text.
    static State StateOf(const ConversionJob& job, const SynthesisSettings& settings,
                         const SpeechEngine& engine);
};
