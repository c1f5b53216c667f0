#include "app/FileAssociation.h"

#include "files/ReplacingFile.h"
#include "settings/Settings.h"

#include <QByteArrayList>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <iterator>

namespace {

const char* const MimeTypes[] = {"text/rtf", "application/rtf"};
const QString PerUserIcon = QStringLiteral("/icons/hicolor/scalable/apps/sprechwerk.svg");

// Our own desktop entry and icon replace whatever stands at their names, a
// link included. The shared mimeapps.list is the user's file, which other
// tools edit in place and dot-file setups keep as a link: a write follows it.
enum class AtName { Replace, FollowLink };

bool saveAtomically(const QString& path, const QByteArray& content, AtName atName) {
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    if (atName == AtName::Replace) {
        ReplacingFile file(path);
        return file.open() && file.write(content) && file.commit();
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool isReservedInExec(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7f ||
           QStringLiteral(" \"'\\><~|&;$*?#()`").contains(c);
}

// The key-file escapes of a string value; applied after the Exec quoting.
QString escapeStringValue(const QString& s) {
    QString out;
    for (const QChar c : s) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool isGroupHeader(const QByteArray& line) {
    const QByteArray t = line.trimmed();
    return t.startsWith('[') && t.endsWith(']');
}

// The key of a "key=value" line, or an empty array for comments and other
// lines.
QByteArray keyOf(const QByteArray& line) {
    const QByteArray t = line.trimmed();
    if (t.startsWith('#'))
        return {};
    const qsizetype equals = t.indexOf('=');
    return equals > 0 ? t.left(equals).trimmed() : QByteArray();
}

QByteArray terminatorOf(const QByteArray& line) {
    if (line.endsWith("\r\n"))
        return "\r\n";
    if (line.endsWith('\n'))
        return "\n";
    return {};
}

QByteArray readAll(QFile& file) {
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An entry this program wrote at an earlier start (only those are removed).
bool isPerUserEntry(const QByteArray& content) {
    return content.startsWith("[Desktop Entry]\n") && content.contains("\nName=Sprechwerk\n") &&
           content.contains("\nMimeType=text/rtf;application/rtf;\n");
}

} // namespace

QString FileAssociation::ExecLine(const QString& executablePath) {
    QString program = QFileInfo(executablePath).absoluteFilePath();
    // A literal '%' would start a field code.
    program.replace(QLatin1Char('%'), QLatin1String("%%"));
    // Quote only when needed: some launchers take the first word of Exec
    // literally and would not find a quoted program.
    if (std::any_of(program.cbegin(), program.cend(), isReservedInExec)) {
        QString quoted = QStringLiteral("\"");
        for (const QChar c : program) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        program = quoted + QLatin1Char('"');
    }
    return escapeStringValue(program) + QLatin1String(" %f");
}

QByteArray FileAssociation::WithDefaults(const QByteArray& mimeappsList, const QString& desktopId) {
    QByteArrayList lines;
    for (qsizetype start = 0; start < mimeappsList.size();) {
        const qsizetype newline = mimeappsList.indexOf('\n', start);
        const qsizetype end = newline < 0 ? mimeappsList.size() : newline + 1;
        lines.append(mimeappsList.mid(start, end - start));
        start = end;
    }
    // New lines follow the file's own line ends.
    const QByteArray eol =
        (!lines.isEmpty() && lines.first().endsWith("\r\n")) ? QByteArray("\r\n") : "\n";
    const QByteArray value = desktopId.toUtf8() + ';';

    enum { Before, InFirst, After } firstGroup = Before;
    qsizetype firstGroupLast = -1; // last non-blank line of the first defaults group
    bool inDefaults = false;
    bool found[std::size(MimeTypes)] = {};
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines.at(i);
        if (isGroupHeader(line)) {
            inDefaults = line.trimmed() == "[Default Applications]";
            if (firstGroup == InFirst)
                firstGroup = After;
            if (inDefaults && firstGroup == Before) {
                firstGroup = InFirst;
                firstGroupLast = i;
            }
            continue;
        }
        if (firstGroup == InFirst && !line.trimmed().isEmpty())
            firstGroupLast = i;
        if (!inDefaults)
            continue;
        const QByteArray key = keyOf(line);
        for (size_t m = 0; m < std::size(MimeTypes); ++m) {
            if (key == MimeTypes[m]) {
                lines[i] = key + '=' + value + terminatorOf(line);
                found[m] = true;
            }
        }
    }

    QByteArrayList missing;
    for (size_t m = 0; m < std::size(MimeTypes); ++m) {
        if (!found[m])
            missing.append(QByteArray(MimeTypes[m]) + '=' + value + eol);
    }
    if (missing.isEmpty())
        return lines.join();
    if (firstGroupLast >= 0) {
        if (terminatorOf(lines.at(firstGroupLast)).isEmpty())
            lines[firstGroupLast] += eol;
        for (qsizetype m = 0; m < missing.size(); ++m)
            lines.insert(firstGroupLast + 1 + m, missing.at(m));
        return lines.join();
    }
    QByteArray result = lines.join();
    if (!result.isEmpty()) {
        if (!result.endsWith('\n'))
            result += eol;
        if (!lines.last().trimmed().isEmpty())
            result += eol;
    }
    return result + "[Default Applications]" + eol + missing.join();
}

QString FileAssociation::InstalledDesktopId() {
    return QStringLiteral("de.sprechwerk.Sprechwerk.desktop");
}

QString FileAssociation::PerUserDesktopId() {
    return QStringLiteral("sprechwerk.desktop");
}

QString FileAssociation::InstalledEntry() {
    for (const QString& dir : Settings::DataDirs()) {
        const QString path = dir + QLatin1String("/applications/") + InstalledDesktopId();
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

QString FileAssociation::DesktopId() {
    return InstalledEntry().isEmpty() ? PerUserDesktopId() : InstalledDesktopId();
}

bool FileAssociation::IsLastingPlace(const QString& executablePath) {
    if (executablePath.isEmpty())
        return false;
    const QString folder = QDir::cleanPath(QFileInfo(executablePath).absolutePath());
    const QString home = QDir::cleanPath(QDir::homePath());
    const QStringList lasting = {QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin"),
                                 QStringLiteral("/bin"), home + QStringLiteral("/.local/bin"),
                                 home + QStringLiteral("/bin")};
    return lasting.contains(folder);
}

bool FileAssociation::Register(const QString& executablePath, const QByteArray& iconSvg) {
    if (executablePath.isEmpty())
        return false;
    if (!IsLastingPlace(executablePath))
        return true;
    const QString dataHome = Settings::DataHome();
    const QString perUserEntry = dataHome + QLatin1String("/applications/") + PerUserDesktopId();
    const bool installed = !InstalledEntry().isEmpty();
    bool ok = true;
    if (installed) {
        // The installed entry serves every start, also one from a build
        // folder; an entry left by such a start would keep naming it.
        QFile entry(perUserEntry);
        if (entry.exists() && isPerUserEntry(readAll(entry)))
            ok = entry.remove();
        QFile icon(dataHome + PerUserIcon);
        if (!iconSvg.isEmpty() && icon.exists() && readAll(icon) == iconSvg)
            ok = icon.remove() && ok;
    } else {
        const QByteArray entry = "[Desktop Entry]\n"
                                 "Type=Application\n"
                                 "Name=Sprechwerk\n"
                                 "GenericName=Sprachausgabe\n"
                                 "Comment=Text in gesprochene Sprache umwandeln\n"
                                 "Exec=" +
                                 ExecLine(executablePath).toUtf8() +
                                 "\n"
                                 "Icon=sprechwerk\n"
                                 "MimeType=text/rtf;application/rtf;\n"
                                 "Terminal=false\n"
                                 "Categories=AudioVideo;Audio;Office;\n";
        ok = saveAtomically(perUserEntry, entry, AtName::Replace);
        if (!iconSvg.isEmpty())
            ok = saveAtomically(dataHome + PerUserIcon, iconSvg, AtName::Replace) && ok;
    }

    const QString listPath = Settings::ConfigHome() + QLatin1String("/mimeapps.list");
    QFile existing(listPath);
    QByteArray list;
    if (existing.exists()) {
        // An unreadable list must not be replaced by one holding only our lines.
        if (!existing.open(QIODevice::ReadOnly))
            return false;
        list = existing.readAll();
        if (existing.error() != QFileDevice::NoError)
            return false;
    }
    return saveAtomically(listPath,
                          WithDefaults(list, installed ? InstalledDesktopId() : PerUserDesktopId()),
                          AtName::FollowLink) &&
           ok;
}
