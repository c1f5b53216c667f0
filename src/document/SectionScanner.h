#pragma once

#include "document/TextSegment.h"
#include "text/CharRange.h"
#include "text/RichText.h"

#include <optional>
#include <utility>
#include <vector>

// Derives the section table from the text's formatting: a run of bold
// characters is a title, the body runs to the next title, and the body's
// first italic run names the voice. Works on the formatted text model, so a
// scan reads each character's format once instead of probing the editor.
class SectionScanner {
public:
    struct Result {
        std::vector<TextSegment> segments; // every speed 1.0
        // Title runs made only of white space; they were made not bold in
        // the text and the caller scans again.
        std::vector<CharRange> unbolded;
        // Where the editor's selection ends up after a scan: the last
        // character the voice search looked at. Empty when no title exists.
        std::optional<CharRange> finalSelection;
    };

    // Scans text; un-bolds blank titles in text itself (see Result::unbolded).
    static Result Scan(RichText& text);

    // The section at a caret position: from its title's start up to the
    // next title's start; the last one also holds the very end of the text,
    // where the user types on. -1 before the first title.
    static int SectionAt(const std::vector<TextSegment>& segments, int caret, int textLength);

    // Speeds survive a rescan: each section takes the speed of the first
    // old row with exactly its title, as it was (not rounded as the list
    // shows it); others keep theirs. rows holds (title, speed) of the old
    // list in row order.
    static void CarrySpeeds(std::vector<TextSegment>& segments,
                            const std::vector<std::pair<QString, double>>& rows);

    // Finds bold run number count (from 1) in range (whole text when either
    // end is negative). On success range is the run and runText its text.
    static bool FindBoldRun(const RichText& text, int count, CharRange& range, QString& runText);
};
