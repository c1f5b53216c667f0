#pragma once

#include "text/CharRange.h"

#include <QString>

#include <vector>

// One section of the document: a bold title, the body up to the next title,
// the voice named by the body's first italic run, and its speaking speed.
struct TextSegment {
    QString title;
    CharRange titleRange;
    QString voice;
    CharRange voiceRange;
    CharRange textRange;
    double speed = 1.0;

    bool operator==(const TextSegment&) const = default;
};

// The section table: index i is section number i + 1 and, after every refill
// of the list, the section shown first in row i. Owned by the user-interface
// thread; only the scanner adds or removes records.
extern std::vector<TextSegment> g_textSegments;
