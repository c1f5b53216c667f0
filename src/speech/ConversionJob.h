#pragma once

#include "text/CharRange.h"

#include <QString>

// One request of a conversion run: what is sent and where the MP3 goes.
struct ConversionJob {
    int section = -1; // index in the section table; -1 for the whole text
    QString text;     // as sent (sections: marker removed, trimmed)
    QString voice;
    QString speed;          // "%.2f" of the section's speed, or the label's text
    QString path;           // the MP3 file
    CharRange body;         // the section's body in the editor
    bool hasMarker = false; // the body has its own voice marker
    QString bodyText;       // the body as read, marker included
    QString title;          // the section's title, for the file's tag
    bool unchanged = false; // its file is current: the run leaves it as it is
};
