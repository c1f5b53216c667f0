#include "speech/ServiceErrorText.h"

#include "speech/AccountRefusal.h"

#include <QJsonObject>

const QString& ServiceErrorText::Intro() {
    static const QString intro = QStringLiteral("Es gab einen Fehler bei der KI-Verarbeitung.\n");
    return intro;
}

QString ServiceErrorText::What(const SynthesisOutcome& outcome) {
    using Refusal = SynthesisOutcome::Refusal;
    if (outcome.modelRetired)
        return QStringLiteral("Der Dienst bietet das Modell nicht mehr an.");
    switch (outcome.refusal) {
    case Refusal::KeyRefused:
        return QStringLiteral("Der Dienst hat den API-Schlüssel abgelehnt: er ist falsch, "
                              "abgelaufen oder widerrufen.");
    case Refusal::AccessDenied:
        return QStringLiteral("Der API-Schlüssel hat keinen Zugang zu diesem Dienst oder Modell.");
    case Refusal::QuotaExhausted:
        return QStringLiteral("Das Guthaben des Kontos beim Dienst ist aufgebraucht.");
    case Refusal::ModelUnavailable:
        return QStringLiteral("Der Dienst kennt das Modell nicht oder lässt es hier nicht zu.");
    case Refusal::None:
        break;
    }
    const int status = outcome.status;
    if (outcome.rateLimited || status == 429)
        return QStringLiteral("Der Dienst nimmt gerade nicht so viele Anfragen an (zu viele in "
                              "kurzer Zeit); später geht es wieder.");
    if (status >= 500)
        return QStringLiteral("Der Dienst hatte auf seiner Seite einen Fehler (HTTP %1); später "
                              "geht es meist wieder.")
            .arg(status);
    if (status == 404)
        return QStringLiteral(
            "Der Dienst kennt diese Adresse oder dieses Modell nicht (HTTP 404).");
    if (status == 400)
        return QStringLiteral("Der Dienst hat die Anfrage als ungültig zurückgewiesen (HTTP 400).");
    if (status > 0)
        return QStringLiteral("Der Dienst hat mit einem Fehler geantwortet (HTTP %1).").arg(status);
    return QStringLiteral("Der Dienst hat mit einem Fehler geantwortet.");
}

QString ServiceErrorText::Explained(const SynthesisOutcome& outcome) {
    const QString& message = outcome.message;
    if (!message.startsWith(Intro()))
        return message;
    // The answer as it came, then (after a '\r') what was sent.
    const QString answer = message.mid(Intro().size());
    QString words = What(outcome);
    const QString own = AccountRefusal::ErrorOf(answer.section(u'\r', 0, 0).toUtf8())
                            .value(QLatin1String("message"))
                            .toString()
                            .trimmed();
    if (!own.isEmpty())
        words += QStringLiteral("\nDie Meldung des Dienstes: „%1“").arg(own);
    return Intro() + words + QStringLiteral("\n\nDie Antwort des Dienstes:\n") + answer;
}
