#pragma once

#include "speech/SynthesisOutcome.h"

#include <QJsonObject>
#include <QString>

// Failures that concern the account rather than one request: a wrong key,
// no credit left, a model the service does not know. Every further request
// of a run would fail the same way (and some would be paid for), so the run
// stops at the first one instead of retrying or going on.
class AccountRefusal {
public:
    using Refusal = SynthesisOutcome::Refusal;

    AccountRefusal() = delete;

    // The refusal a service error object names by its code or type
    // ("invalid_api_key", "insufficient_quota", "model_not_found",
    // "invalid_model"); None for any other error.
    static Refusal FromError(const QJsonObject& error);
    // The same for a bare error code.
    static Refusal FromCode(const QString& code);
    // The refusal of an HTTP answer: 401 and 403 always are one; other
    // statuses only when the answer's error object names one (a 429 whose
    // code is insufficient_quota, a 404 with model_not_found).
    static Refusal FromHttp(int status, const QJsonObject& error);
    // The refusal a WebSocket close reason names: the service closes with
    // "<type>.<code>" ("invalid_request_error.invalid_api_key").
    static Refusal FromCloseReason(const QString& reason);
    // The "error" object of a JSON error answer; empty when there is none.
    static QJsonObject ErrorOf(const QByteArray& answer);

    // Why the run was stopped, in German, to follow "angehalten, weil".
    static QString Why(Refusal refusal);
};
