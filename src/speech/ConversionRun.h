#pragma once

#include "speech/ConversionJob.h"
#include "speech/SpeechRequest.h"

#include <atomic>
#include <functional>
#include <vector>

// Runs the requests of a conversion one after another on the calling thread
// (the window runs it on a worker thread) and reports each step.
class ConversionRun {
public:
    struct Callbacks {
        std::function<void(int index, const ConversionJob& job)> starting;
        std::function<void(const QString& text)> status;
        std::function<void(const QString& message)> errorBox;
        std::function<void(int index, const ConversionJob& job, int code)> finished;
    };

    // Returns the number of jobs that failed. A set cancel flag aborts the
    // request under way (it reports SpeechRequest::kCancelled) and skips
    // the rest.
    static int Execute(const std::vector<ConversionJob>& jobs, const QString& apiKey,
                       SpeechRequest::Options options, const Callbacks& callbacks,
                       const std::atomic<bool>& cancel);
};
