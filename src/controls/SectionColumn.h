#pragma once

// The columns of the section list, in their order.
struct SectionColumn {
    enum : int {
        Check, // the tick box and the image telling whether the MP3 exists
        Index, // the section's number
        Title,
        Voice,
        Speed,
        Count,
    };
};
