#include "files/WriteFailure.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

QString WriteFailure::Text(int error, const QString& path) {
    const QFileInfo info(path);
    const QString folder = QDir::toNativeSeparators(info.absolutePath());
    const QString file = QDir::toNativeSeparators(info.absoluteFilePath());
    switch (error) {
    case ENOSPC:
        return QStringLiteral("Kein Speicherplatz mehr in „%1“.").arg(folder);
    case EDQUOT:
        return QStringLiteral("Das Speicherkontingent (Quota) für „%1“ ist aufgebraucht.")
            .arg(folder);
    case EROFS:
        return QStringLiteral("„%1“ liegt auf einem schreibgeschützten Datenträger.").arg(folder);
    case EACCES:
    case EPERM:
        return QStringLiteral("Keine Schreibberechtigung für „%1“.").arg(folder);
    case EIO:
        return QStringLiteral("Ein- oder Ausgabefehler beim Schreiben in „%1“ (Datenträger "
                              "beschädigt oder getrennt?).")
            .arg(folder);
    case ENOENT:
        return QStringLiteral("Den Ordner „%1“ gibt es nicht.").arg(folder);
    case ENOTDIR:
        return QStringLiteral("„%1“ ist kein Ordner.").arg(folder);
    case EISDIR:
        return QStringLiteral("An der Stelle von „%1“ steht ein Ordner.").arg(file);
    case ENAMETOOLONG:
        return QStringLiteral("Der Name „%1“ ist zu lang.").arg(file);
    case EFBIG:
        return QStringLiteral("Die Datei „%1“ wird zu groß für den Datenträger.").arg(file);
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Zu viele offene Dateien, um in „%1“ zu schreiben.").arg(folder);
    case ENOMEM:
        return QStringLiteral("Der Speicher reicht nicht, um in „%1“ zu schreiben.").arg(folder);
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("„%1“ ist belegt.").arg(file);
    case EEXIST:
        return QStringLiteral("In „%1“ ist kein Name für eine temporäre Datei frei.").arg(folder);
    case EXDEV:
        return QStringLiteral("„%1“ liegt auf einem anderen Datenträger als sein Ordner.")
            .arg(file);
    case EINVAL:
        return QStringLiteral("„%1“ nimmt das nicht an (ein ungültiger Inhalt, oder dort steht "
                              "keine gewöhnliche Datei).")
            .arg(file);
    case 0:
        return QStringLiteral("„%1“ konnte nicht geschrieben werden.").arg(file);
    default:
        return QStringLiteral("„%1“ konnte nicht geschrieben werden (Systemfehler %2: %3).")
            .arg(file)
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}
