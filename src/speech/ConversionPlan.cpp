#include "speech/ConversionPlan.h"

#include "speech/SpeechRequest.h"

#include "text/NumberText.h"
#include "document/SectionAudioFile.h"
#include "text/WideSpace.h"

#include <algorithm>

std::vector<ConversionJob> ConversionPlan::ForSections(const QString& text,
                                                       const std::vector<TextSegment>& segments,
                                                       const std::vector<bool>& ticked,
                                                       const QString& folder, const QString& name) {
    std::vector<ConversionJob> jobs;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i >= ticked.size() || !ticked[i])
            continue;
        const TextSegment& segment = segments[i];
        ConversionJob job;
        job.section = static_cast<int>(i);
        job.path = SectionAudioFile::Path(folder, name, job.section, segment.title);
        job.body = segment.textRange;
        job.title = segment.title;
        job.bodyText =
            text.mid(segment.textRange.cpMin, segment.textRange.cpMax - segment.textRange.cpMin);
        QString spoken = job.bodyText;
        if (segment.voiceRange.cpMin != 0 && segment.voiceRange.cpMax != 0) {
            job.hasMarker = true;
            // The marker is exactly its italic run; the rest is spoken.
            const int start = std::max(0, segment.voiceRange.cpMin - segment.textRange.cpMin);
            const int length = segment.voiceRange.cpMax - segment.voiceRange.cpMin;
            if (start < spoken.size())
                spoken.remove(start, length);
        }
        job.text = WideSpace::Trim(spoken);
        job.voice = WideSpace::Trim(segment.voice);
        job.speed = NumberText::Fixed(segment.speed, 2);
        jobs.push_back(std::move(job));
    }
    return jobs;
}

ConversionJob ConversionPlan::ForWholeText(const QString& text, const QString& voice,
                                           const QString& speed, const QString& folder,
                                           const QString& name) {
    ConversionJob job;
    job.text = text;
    job.voice = voice;
    job.speed = speed;
    job.path = SectionAudioFile::WholeTextPath(folder, name);
    return job;
}

QString ConversionPlan::ResultText(const ConversionJob& job, const SynthesisOutcome& outcome) {
    if (outcome.ok())
        return job.path + QStringLiteral(" erfolgreich");
    QString message = QStringLiteral("%1\nFehler bei der Text-to-Speech-Umwandlung: %2")
                          .arg(job.path)
                          .arg(SpeechRequest::ResultCode(outcome.code));
    if (outcome.code == SynthesisOutcome::Code::FileFailed)
        message += u'\n' + job.path;
    return message;
}
