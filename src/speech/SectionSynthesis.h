#pragma once

#include "speech/ConversionJob.h"
#include "speech/SynthesisSettings.h"

#include <atomic>
#include <functional>

// Makes one MP3 file from one job: a text longer than one request takes is
// split into parts, each part is requested (and retried when the service
// asks for patience), the answers are joined into one file with a tag, and
// the file replaces the earlier one only when everything worked.
class SectionSynthesis {
public:
    struct Result {
        int code = 0;      // 0 or a SpeechRequest code
        QString errorText; // the service's error, for the box
        bool modelRetired = false;
        bool rateLimited = false; // a 429 came on the way
        qint64 charactersSent = 0;
        int parts = 0;
        int requests = 0;
        bool readDifferently = false; // the service's transcript differs from the text
        QString note;                 // how the engine adapted voice or speed
    };

    static Result Run(const ConversionJob& job, const SynthesisSettings& settings,
                      const std::function<void(const QString&)>& status,
                      const std::atomic<bool>& cancel);

    // The tag fields of a job's file.
    static QString ArtistOf(const SynthesisSettings& settings, const QString& voice);
};
