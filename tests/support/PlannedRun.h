#pragma once

#include "speech/ConversionJob.h"
#include "speech/ConversionRun.h"
#include "speech/SectionSynthesis.h"
#include "speech/SpeechEngine.h"
#include "speech/SynthesisSettings.h"

#include <vector>

class CancelToken;

// Jobs a test builds by hand, taken through the steps the flow takes them
// through before a run: cut into the parts the engine takes
// (ConversionPlan::CutParts, with the settings' pronunciations), then run.
class PlannedRun {
public:
    PlannedRun() = delete;

    static std::vector<ConversionJob> Cut(std::vector<ConversionJob> jobs,
                                          const SpeechEngine& engine,
                                          const SynthesisSettings& settings);
    static ConversionJob Cut(const ConversionJob& job, const SpeechEngine& engine,
                             const SynthesisSettings& settings);

    // SectionSynthesis::Run of job, cut.
    static SectionSynthesis::Result Section(const ConversionJob& job, const SpeechEngine& engine,
                                            const SynthesisSettings& settings,
                                            const SpeechEngine::Status& status = {});
    static SectionSynthesis::Result Section(const ConversionJob& job, const SpeechEngine& engine,
                                            const SynthesisSettings& settings,
                                            const SpeechEngine::Status& status,
                                            const CancelToken& cancel);

    // ConversionRun::Execute of jobs, cut.
    static ConversionRun::Summary Execute(const std::vector<ConversionJob>& jobs,
                                          const SpeechEngine& engine,
                                          const SynthesisSettings& settings,
                                          const ConversionRun::Callbacks& callbacks,
                                          const CancelToken& cancel);
};
