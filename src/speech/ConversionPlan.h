#pragma once

#include "document/TextSegment.h"
#include "speech/ConversionJob.h"
#include "speech/SynthesisOutcome.h"

#include <vector>

// Turns the document and the user's choices into the requests of a run.
class ConversionPlan {
public:
    // One job per ticked section, in table order. text is the editor's whole
    // text (paragraph breaks as '\n'); ticked[i] tells whether section i was
    // ticked. Each section is spoken with the voice the list shows for it.
    static std::vector<ConversionJob> ForSections(const QString& text,
                                                  const std::vector<TextSegment>& segments,
                                                  const std::vector<bool>& ticked,
                                                  const QString& folder, const QString& name);

    // The whole text in one request, for a document without sections.
    static ConversionJob ForWholeText(const QString& text, const QString& voice,
                                      const QString& speed, const QString& folder,
                                      const QString& name);

    // The status text of a finished job: the path and " erfolgreich", or the
    // path and the failure's number.
    static QString ResultText(const ConversionJob& job, const SynthesisOutcome& outcome);
};
