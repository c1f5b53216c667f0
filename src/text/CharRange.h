#pragma once

// A stretch of character positions in the editor's text: cpMin included,
// cpMax excluded. A paragraph break counts as one character.
struct CharRange {
    int cpMin = 0;
    int cpMax = 0;

    bool operator==(const CharRange&) const = default;
};
