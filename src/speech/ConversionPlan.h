#pragma once

#include "document/TextSegment.h"
#include "speech/ConversionJob.h"
#include "speech/SynthesisOutcome.h"
#include "speech/SynthesisSettings.h"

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

    // The job of section index alone, as ForSections makes it.
    static ConversionJob ForSection(const QString& text, const std::vector<TextSegment>& segments,
                                    int index, const QString& folder, const QString& name);

    // The whole text in one request, for a document without sections.
    static ConversionJob ForWholeText(const QString& text, const QString& voice,
                                      const QString& speed, const QString& folder,
                                      const QString& name);

    // Marks the jobs whose file is current for settings (SectionFingerprint)
    // as unchanged; returns how many.
    static int MarkUnchanged(std::vector<ConversionJob>& jobs, const SynthesisSettings& settings);
    // One job for every section (what an audiobook needs and the list shows),
    // those whose file is current marked unchanged.
    static std::vector<ConversionJob> ForAllSections(const QString& text,
                                                     const std::vector<TextSegment>& segments,
                                                     const QString& folder, const QString& name,
                                                     const SynthesisSettings& settings);

    // What a run of jobs will send: the characters, the expected length of
    // the audio and how many jobs are left out as unchanged.
    struct Estimate {
        qint64 characters = 0;
        qint64 audioMs = 0;
        int unchanged = 0;
    };
    static Estimate Estimated(const std::vector<ConversionJob>& jobs);
    // German speech at speed 1 runs at about this many characters a second.
    static constexpr double kCharactersPerSecond = 14.0;
    // "1234 Zeichen gehen an <engine>, etwa 2 min 5 s Audio." and, with
    // unchanged sections, " 2 Abschnitte unverändert (übersprungen)."
    static QString EstimateText(const Estimate& estimate, const QString& engineName);
    // "1 Abschnitt unverändert (übersprungen)." / "2 Abschnitte ..."
    static QString UnchangedText(int unchanged);
    // "3 min 5 s", "42 s", "1 h 2 min".
    static QString DurationText(qint64 milliseconds);

    // The status text of a finished job: the path and " erfolgreich", or the
    // path and the failure's number.
    static QString ResultText(const ConversionJob& job, const SynthesisOutcome& outcome);
};
