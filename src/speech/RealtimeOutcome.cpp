#include "speech/RealtimeOutcome.h"

#include "speech/AccountRefusal.h"
#include "speech/RetryPolicy.h"

#include <QDateTime>
#include <QWebSocketProtocol>

namespace {

using Code = SynthesisOutcome::Code;

// The service names its rate limits in more than one way; the inference
// limit comes with the type invalid_request_error.
bool isRateLimit(const QJsonObject& error) {
    for (const char* field : {"code", "type"}) {
        const QString value = error.value(QLatin1String(field)).toString();
        if (value == QLatin1String("rate_limit_exceeded") ||
            value == QLatin1String("inference_rate_limit_exceeded"))
            return true;
    }
    return false;
}

// The session reached the longest time the service gives one; a new
// session reads the part again.
bool isSessionExpired(const QJsonObject& error) {
    return error.value(QLatin1String("code")).toString() == QLatin1String("session_expired") ||
           error.value(QLatin1String("type")).toString() == QLatin1String("session_expired");
}

// Failures the service has on its side (5xx-like): trying again may help.
bool isServerSide(const QJsonObject& error) {
    const QString type = error.value(QLatin1String("type")).toString();
    return type == QLatin1String("server_error") || type == QLatin1String("internal_error");
}

} // namespace

SynthesisOutcome RealtimeOutcome::Failure(Code code, const QString& text, bool retryable) {
    SynthesisOutcome outcome = SynthesisOutcome::Failure(code, text);
    outcome.retryable = retryable;
    return outcome;
}

SynthesisOutcome RealtimeOutcome::Refused(Code code, const QString& text,
                                          SynthesisOutcome::Refusal refusal) {
    SynthesisOutcome outcome = Failure(code, text);
    outcome.refusal = refusal;
    return outcome;
}

SynthesisOutcome RealtimeOutcome::RateLimited(const QString& details, int resetMs) {
    SynthesisOutcome outcome = Failure(
        Code::ServiceError, QStringLiteral("Der Dienst begrenzt die Anfragen") + details, true);
    outcome.rateLimited = true;
    outcome.retryAfterMs = resetMs;
    return outcome;
}

SynthesisOutcome RealtimeOutcome::OfError(const QJsonObject& error, int resetMs) {
    if (const auto refusal = AccountRefusal::FromError(error);
        refusal != SynthesisOutcome::Refusal::None)
        return Refused(Code::ServiceError,
                       QStringLiteral("Der Dienst meldet einen Fehler") + ErrorDetails(error),
                       refusal);
    if (isRateLimit(error))
        return RateLimited(ErrorDetails(error), resetMs);
    if (isSessionExpired(error))
        return Failure(
            Code::ConnectionLost,
            QStringLiteral("Die Sitzung ist beim Dienst abgelaufen") + ErrorDetails(error), true);
    return Failure(Code::ServiceError,
                   QStringLiteral("Der Dienst meldet einen Fehler") + ErrorDetails(error),
                   isServerSide(error));
}

SynthesisOutcome RealtimeOutcome::OfUnfinishedResponse(const QJsonObject& response,
                                                       bool limitReached, int resetMs) {
    const QString status = response.value(QLatin1String("status")).toString();
    const QJsonObject details = response.value(QLatin1String("status_details")).toObject();
    const QString reason = details.value(QLatin1String("reason")).toString();
    const QString because = reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason);
    if (status == QLatin1String("failed")) {
        const QJsonObject error = details.value(QLatin1String("error")).toObject();
        if (const auto refusal = AccountRefusal::FromError(error);
            refusal != SynthesisOutcome::Refusal::None)
            return Refused(Code::ServiceError,
                           QStringLiteral("Die Antwort des Dienstes ist fehlgeschlagen") +
                               ErrorDetails(error),
                           refusal);
        if (isRateLimit(error) || limitReached)
            return RateLimited(ErrorDetails(error), resetMs);
        return Failure(Code::ServiceError,
                       QStringLiteral("Die Antwort des Dienstes ist fehlgeschlagen") +
                           ErrorDetails(error),
                       isServerSide(error));
    }
    if (status == QLatin1String("incomplete") && reason == QLatin1String("content_filter")) {
        // The service's safety filter stopped the reading: a shorter text
        // would be stopped at the same place.
        SynthesisOutcome outcome =
            Failure(Code::ServiceError,
                    QStringLiteral("Der Inhaltsfilter des Dienstes hat das Vorlesen abgebrochen "
                                   "(content_filter): Diese Stelle liest der Dienst nicht vor."),
                    true);
        outcome.contentFiltered = true;
        return outcome;
    }
    if (status == QLatin1String("incomplete")) {
        // The output limit, or no reason given: the part was too long.
        SynthesisOutcome outcome =
            Failure(Code::ServiceError,
                    QStringLiteral("Die Antwort des Dienstes ist unvollständig geblieben") +
                        because + QLatin1Char('.'));
        outcome.incomplete = true;
        return outcome;
    }
    if (status == QLatin1String("cancelled")) {
        // Stopped on the service's side (a turn it detected): the text is
        // read again as it is.
        return Failure(Code::ServiceError,
                       QStringLiteral("Der Dienst hat die Antwort abgebrochen") + because +
                           QLatin1Char('.'),
                       true);
    }
    return Failure(
        Code::ServiceError,
        QStringLiteral("Die Antwort endete mit dem unbekannten Status „%1“.").arg(status));
}

SynthesisOutcome RealtimeOutcome::OfClose(int code, const QString& reason,
                                          const QString& socketError) {
    if (reason.isEmpty() && code == QWebSocketProtocol::CloseCodeNormal) {
        return Failure(Code::ConnectionLost,
                       QStringLiteral("Die Verbindung wurde vor dem Ende der Antwort "
                                      "getrennt: ") +
                           socketError,
                       true);
    }
    QString text = QStringLiteral("Der Dienst hat die Verbindung vor dem Ende der "
                                  "Antwort beendet (Code %1)")
                       .arg(code);
    text += reason.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + reason;
    // A key refused after the handshake comes as a close whose reason
    // names it ("invalid_request_error.invalid_api_key"); trying again
    // would only be refused again.
    const auto refusal = AccountRefusal::FromCloseReason(reason);
    SynthesisOutcome outcome = refusal != SynthesisOutcome::Refusal::None
                                   ? Refused(Code::ConnectionLost, text, refusal)
                                   : Failure(Code::ConnectionLost, text, true);
    outcome.status = code;
    return outcome;
}

SynthesisOutcome RealtimeOutcome::OfRefusedHandshake(int status) {
    SynthesisOutcome outcome =
        Failure(Code::ConnectFailed,
                QStringLiteral("Der Dienst hat die Verbindung abgelehnt (HTTP %1).").arg(status),
                RetryPolicy::IsRetryable(status, false));
    outcome.status = status;
    outcome.rateLimited = status == 429;
    setRefusal(outcome, AccountRefusal::FromHttp(status, {}));
    return outcome;
}

SynthesisOutcome RealtimeOutcome::WithRefusalAnswer(SynthesisOutcome outcome, int status,
                                                    const QByteArray& body,
                                                    const QByteArray& retryAfterMs,
                                                    const QByteArray& retryAfter) {
    const QJsonObject error = AccountRefusal::ErrorOf(body);
    if (!error.isEmpty())
        outcome.message = QStringLiteral("Der Dienst hat die Verbindung abgelehnt") +
                          ErrorDetails(error, {QStringLiteral("HTTP %1").arg(status)});
    if (const auto wait =
            RetryPolicy::ServerDelayMs(retryAfterMs, retryAfter, QDateTime::currentDateTimeUtc()))
        outcome.retryAfterMs = *wait;
    // A 429 for an empty account is no rate limit: waiting does not help.
    setRefusal(outcome, AccountRefusal::FromHttp(status, error));
    return outcome;
}

QString RealtimeOutcome::ErrorDetails(const QJsonObject& error, QStringList names) {
    for (const char* field : {"type", "code"}) {
        const QString value = error.value(QLatin1String(field)).toString();
        if (!value.isEmpty() && !names.contains(value))
            names << value;
    }
    QString text =
        names.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(names.join(QStringLiteral(", ")));
    const QString message = error.value(QLatin1String("message")).toString().trimmed();
    return message.isEmpty() ? text + QLatin1Char('.') : text + QStringLiteral(": ") + message;
}

void RealtimeOutcome::setRefusal(SynthesisOutcome& outcome, SynthesisOutcome::Refusal refusal) {
    if (refusal == SynthesisOutcome::Refusal::None)
        return;
    outcome.refusal = refusal;
    outcome.retryable = false;
    outcome.rateLimited = false;
    outcome.retryAfterMs = -1;
}
