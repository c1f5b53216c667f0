#include "speech/ConversionRun.h"

int ConversionRun::Execute(const std::vector<ConversionJob>& jobs, const QString& apiKey,
                           SpeechRequest::Options options, const Callbacks& callbacks,
                           const std::atomic<bool>& cancel) {
    options.status = callbacks.status;
    options.errorBox = callbacks.errorBox;
    options.cancelled = [&cancel] { return cancel.load(); };
    int failures = 0;
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (cancel.load())
            break;
        const ConversionJob& job = jobs[i];
        if (callbacks.starting)
            callbacks.starting(static_cast<int>(i), job);
        const int code =
            SpeechRequest::TextToSpeech(job.text, job.voice, job.speed, apiKey, job.path, options);
        if (code != 0)
            ++failures;
        if (callbacks.finished)
            callbacks.finished(static_cast<int>(i), job, code);
    }
    return failures;
}
