#pragma once

#include "speech/SynthesisOutcome.h"

#include <QString>

// The error box of a service's error answer, as the user reads it: first in
// words what went wrong (the key refused, no credit left, too many requests,
// the service's own fault), with the service's own message; below it the
// answer as it came, for whoever looks into it.
class ServiceErrorText {
public:
    ServiceErrorText() = delete;

    // The first line of every such box.
    static const QString& Intro();

    // outcome's message with the words after the first line and the answer
    // below; a message that is not a service's error answer (it does not
    // begin with Intro()) as it is.
    static QString Explained(const SynthesisOutcome& outcome);

    // What outcome says went wrong, in one or two German sentences.
    static QString What(const SynthesisOutcome& outcome);
};
