#include "app/WelcomeText.h"

#include "Version.h"

#include <QStringList>

QString WelcomeText::Text() {
    static const QStringList lines{
        QStringLiteral("Willkommen zu " SPRECHWERK_NAME "!"),
        QString(),
        QStringLiteral("Anleitung:"),
        QStringLiteral("1. Überschrift erstellen:"),
        QStringLiteral("   Geben Sie den Titel im 'Titel Edit'-Feld ein und drücken Sie Enter."),
        QStringLiteral("   Oder wählen Sie Text im Hauptfeld aus und klicken Sie auf 'Titel', um "
                       "ihn in eine Überschrift zu verwandeln."),
        QStringLiteral("   Die Überschrift wird auch als Dateiname für den Textbereich bis zur "
                       "nächsten Überschrift verwendet."),
        QString(),
        QStringLiteral("2. Text einfügen:"),
        QStringLiteral("   Schreiben Sie Ihren Text im Hauptfeld."),
        QString(),
        QStringLiteral("3. Text formatieren:"),
        QStringLiteral("   - Wählen Sie Text aus und klicken Sie auf 'Titel', um ihn fett zu "
                       "machen."),
        QStringLiteral("   - Klicken Sie auf 'Voice', um an der aktuellen Cursorposition die "
                       "ausgewählte Stimme einzusetzen."),
        QStringLiteral("   Hinweis: Pro Titelbereich kann nur eine Stimme genutzt werden. Wenn "
                       "keine Stimme festgelegt ist, wird die vom vorherigen Titel übernommen."),
        QString(),
        QStringLiteral("4. Speichern und Laden:"),
        QStringLiteral("   - Klicken Sie auf 'Speichern', um den aktuellen Text zu speichern."),
        QStringLiteral("   - Klicken Sie auf 'Laden', um einen gespeicherten Text zu laden."),
        QString(),
        QStringLiteral("5. Text-to-Speech:"),
        QStringLiteral("   Klicken Sie auf 'OK', um den Text in eine Audiodatei umzuwandeln."),
        QString(),
        QStringLiteral("   - Auf der rechten Seite können Sie die Titel auswählen, die "
                       "umgewandelt werden sollen."),
        QStringLiteral("   - Nur die ausgewählten Titelbereiche werden berechnet und umgewandelt."),
        QString(),
        QStringLiteral("Hinweis:"),
        QStringLiteral("   Stellen Sie sicher, dass Ihre API-Schlüssel korrekt eingegeben sind."),
    };
    QString text;
    for (const QString& line : lines)
        text += line + u'\n';
    return text;
}
