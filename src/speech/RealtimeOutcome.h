#pragma once

#include "speech/SynthesisOutcome.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// How a Realtime session ended, in the terms every engine reports in: the
// service's errors, a response that did not complete, a close before the
// end of the answer and a refused handshake, each with the German words for
// the user and whether a retry, a wait or nothing at all may help.
class RealtimeOutcome {
public:
    RealtimeOutcome() = delete;
    using Code = SynthesisOutcome::Code;

    static SynthesisOutcome Failure(Code code, const QString& text, bool retryable = false);
    // The service refused the account: never retried, and the run stops.
    static SynthesisOutcome Refused(Code code, const QString& text,
                                    SynthesisOutcome::Refusal refusal);
    // A limit of the service is used up; resetMs is when it has room again
    // (-1: unknown).
    static SynthesisOutcome RateLimited(const QString& details, int resetMs);

    // An "error" event of the service.
    static SynthesisOutcome OfError(const QJsonObject& error, int resetMs);
    // A response.done whose status is not "completed": "failed" (limitReached:
    // a rate limit of the service had nothing left), "incomplete",
    // "cancelled" or one the program does not know.
    static SynthesisOutcome OfUnfinishedResponse(const QJsonObject& response, bool limitReached,
                                                 int resetMs);
    // The connection ended before the answer did: a close frame with code
    // and reason, or without one, the socket's error.
    static SynthesisOutcome OfClose(int code, const QString& reason, const QString& socketError);
    // The service refused the handshake with this HTTP status.
    static SynthesisOutcome OfRefusedHandshake(int status);
    // The refused handshake's outcome with what the same address answered
    // to a plain request with the same status: the service's own words, its
    // wait, and whether it refuses the account.
    static SynthesisOutcome WithRefusalAnswer(SynthesisOutcome outcome, int status,
                                              const QByteArray& body,
                                              const QByteArray& retryAfterMs,
                                              const QByteArray& retryAfter);

    // " (type, code): message" of a service error object, as far as it has
    // them, with what names comes first.
    static QString ErrorDetails(const QJsonObject& error, QStringList names = {});

private:
    static void setRefusal(SynthesisOutcome& outcome, SynthesisOutcome::Refusal refusal);
};
