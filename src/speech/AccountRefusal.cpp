#include "speech/AccountRefusal.h"

#include <QJsonDocument>
#include <QRegularExpression>

AccountRefusal::Refusal AccountRefusal::FromCode(const QString& code) {
    if (code == QLatin1String("invalid_api_key"))
        return Refusal::KeyRefused;
    if (code == QLatin1String("insufficient_quota"))
        return Refusal::QuotaExhausted;
    // A model the service does not know, or one the account may not use in
    // realtime mode ('Model "…" is not supported in realtime mode.').
    if (code == QLatin1String("model_not_found") || code == QLatin1String("invalid_model"))
        return Refusal::ModelUnavailable;
    return Refusal::None;
}

AccountRefusal::Refusal AccountRefusal::FromError(const QJsonObject& error) {
    const Refusal byCode = FromCode(error.value(QLatin1String("code")).toString());
    return byCode != Refusal::None ? byCode
                                   : FromCode(error.value(QLatin1String("type")).toString());
}

AccountRefusal::Refusal AccountRefusal::FromHttp(int status, const QJsonObject& error) {
    const Refusal named = FromError(error);
    if (named != Refusal::None)
        return named;
    if (status == 401)
        return Refusal::KeyRefused;
    if (status == 403)
        return Refusal::AccessDenied;
    return Refusal::None;
}

AccountRefusal::Refusal AccountRefusal::FromCloseReason(const QString& reason) {
    static const QRegularExpression words(QStringLiteral("[^A-Za-z0-9_]+"));
    for (const QString& word : reason.split(words, Qt::SkipEmptyParts)) {
        if (const Refusal refusal = FromCode(word); refusal != Refusal::None)
            return refusal;
    }
    return Refusal::None;
}

QJsonObject AccountRefusal::ErrorOf(const QByteArray& answer) {
    return QJsonDocument::fromJson(answer).object().value(QLatin1String("error")).toObject();
}

QString AccountRefusal::Why(Refusal refusal) {
    switch (refusal) {
    case Refusal::KeyRefused:
        return QStringLiteral("der Dienst den API-Schlüssel abgelehnt hat");
    case Refusal::AccessDenied:
        return QStringLiteral("der Dienst diesem API-Schlüssel den Zugang verweigert");
    case Refusal::QuotaExhausted:
        return QStringLiteral("das Guthaben des Kontos aufgebraucht ist");
    case Refusal::ModelUnavailable:
        return QStringLiteral("der Dienst das Modell nicht kennt oder hier nicht zulässt");
    case Refusal::None:
        break;
    }
    return {};
}
