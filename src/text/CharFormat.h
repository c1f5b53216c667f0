#pragma once

// The character attributes the program relies on: bold marks titles,
// italic marks voices, the size travels with the document.
struct CharFormat {
    static constexpr int kDefaultSizeTwips = 240; // 12 pt

    bool bold = false;
    bool italic = false;
    int sizeTwips = kDefaultSizeTwips; // 20 twips per point

    bool operator==(const CharFormat&) const = default;
};
