#pragma once

#include <QString>
#include <QStringList>

// The voice names a document may give a section: the speech endpoint's
// voices and the realtime voices, all in lower case.
class VoiceNames {
public:
    VoiceNames() = delete;

    static QStringList Known();
    // The known voice text names, ignoring case and blanks around it; empty
    // when it names none.
    static QString Match(const QString& text);
};
