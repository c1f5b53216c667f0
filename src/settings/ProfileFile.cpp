#include "settings/ProfileFile.h"

#include <QByteArrayList>
#include <QFile>
#include <QFileInfo>

#include <QMutex>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype MaxValueLength = 255;

// What stands at a settings path that is no regular file, for the line on
// standard error; empty for a regular file or nothing at all.
QString strangeKind(const struct stat& st) {
    if (S_ISREG(st.st_mode))
        return {};
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("ein Ordner");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("eine Pipe (FIFO)");
    if (S_ISSOCK(st.st_mode))
        return QStringLiteral("ein Socket");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return QStringLiteral("ein Gerät");
    return QStringLiteral("etwas anderes");
}

// Says once per path and process that the file is skipped: the settings
// are read entry by entry, and one line is enough.
void reportSkipped(const QString& path, const QString& kind) {
    static QMutex mutex;
    static QSet<QString> reported;
    {
        const QMutexLocker lock(&mutex);
        if (reported.contains(path))
            return;
        reported.insert(path);
    }
    const QByteArray line =
        QStringLiteral("Sprechwerk: %1 ist keine gewöhnliche Datei (sondern %2) und wird "
                       "übergangen.\n")
            .arg(path, kind)
            .toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

// Opens path for reading without waiting: a pipe without a writer, a device
// or a folder at the name is reported (once) and refused with EINVAL
// (EISDIR for a folder), so a settings file that is none can never hold up
// the program. -1 with errno set on failure.
int openRegular(const QString& path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (const QString kind = strangeKind(st); !kind.isEmpty()) {
        ::close(fd);
        reportSkipped(path, kind);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    return fd;
}

// Splits into lines that keep their terminators, so that lines we do not
// touch are written back exactly as they were read.
QByteArrayList splitLines(const QByteArray& data) {
    QByteArrayList lines;
    qsizetype start = 0;
    while (start < data.size()) {
        const qsizetype newline = data.indexOf('\n', start);
        const qsizetype end = newline < 0 ? data.size() : newline + 1;
        lines.append(data.mid(start, end - start));
        start = end;
    }
    return lines;
}

bool isBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') ||
           c == QLatin1Char('\n') || c == QLatin1Char('\v') || c == QLatin1Char('\f');
}

QString trimBlanks(const QString& s) {
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlank(s.at(begin)))
        ++begin;
    while (end > begin && isBlank(s.at(end - 1)))
        --end;
    return s.mid(begin, end - begin);
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

struct ParsedLine {
    enum Kind { Other, Section, Entry } kind = Other;
    QString name;  // section or key name, trimmed
    QString value; // entry value, trimmed
};

ParsedLine parseLine(const QByteArray& bytes, bool firstLine) {
    QByteArray raw = bytes;
    if (firstLine && raw.startsWith("\xEF\xBB\xBF"))
        raw.remove(0, 3);
    const QString text = trimBlanks(QString::fromUtf8(raw));
    ParsedLine line;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.lastIndexOf(QLatin1Char(']'));
        if (close > 0) {
            line.kind = ParsedLine::Section;
            line.name = trimBlanks(text.mid(1, close - 1));
        }
        return line;
    }
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals > 0) {
        line.kind = ParsedLine::Entry;
        line.name = trimBlanks(text.left(equals));
        line.value = trimBlanks(text.mid(equals + 1));
    }
    return line;
}

// Where a key stands in the file, or where it would go.
struct Location {
    qsizetype entry = -1;         // the line holding the key
    qsizetype section = -1;       // the first header of the section
    qsizetype lastInSection = -1; // last non-blank line of that first section
    QString value;                // the key's trimmed value
};

Location locate(const QByteArrayList& lines, const QString& section, const QString& key) {
    Location where;
    bool inSection = false;
    bool inFirstSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const ParsedLine line = parseLine(lines.at(i), i == 0);
        if (line.kind == ParsedLine::Section) {
            inSection = sameName(line.name, section);
            inFirstSection = inSection && where.section < 0;
            if (inFirstSection) {
                where.section = i;
                where.lastInSection = i;
            }
            continue;
        }
        if (inFirstSection && !trimBlanks(QString::fromUtf8(lines.at(i))).isEmpty())
            where.lastInSection = i;
        if (line.kind == ParsedLine::Entry && inSection && sameName(line.name, key)) {
            where.entry = i;
            where.value = line.value;
            return where;
        }
    }
    return where;
}

QByteArray terminatorOf(const QByteArray& line) {
    if (line.endsWith("\r\n"))
        return "\r\n";
    if (line.endsWith('\n'))
        return "\n";
    return {};
}

bool hasLineBreak(const QString& s) {
    return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'));
}

// Creates the missing folders of dir with owner-only access; folders that
// already exist keep theirs.
int makeFolders(const QString& dir) {
    const QByteArray native = QFile::encodeName(dir);
    struct stat st {};
    if (::stat(native.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    const QString parent = QFileInfo(dir).path();
    if (parent != dir) {
        if (const int error = makeFolders(parent))
            return error;
    }
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

int writeAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, p, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += written;
        left -= written;
    }
    return 0;
}

// Writes data to a temporary file beside target and renames it over target,
// so that a reader sees either the old or the new file, never a torn one;
// the rename replaces a link at target instead of following it. A new file
// is owner-only (mkostemp's 0600), as is every file when ownerOnly is set;
// otherwise an existing file's mode is carried over. The owner is carried
// over in any case.
int replaceFile(const QString& target, const QByteArray& data, const struct stat* existing,
                bool ownerOnly) {
    QByteArray pattern = QFile::encodeName(target) + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = 0;
    if (existing) {
        if (::fchmod(fd, ownerOnly ? 0600 : existing->st_mode & 07777) != 0)
            error = errno;
        // Only possible for root; keeps a user's file usable by its owner.
        if (!error && ::fchown(fd, existing->st_uid, existing->st_gid) != 0 && errno != EPERM)
            error = errno;
    }
    if (!error)
        error = writeAll(fd, data);
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && ::rename(pattern.constData(), QFile::encodeName(target).constData()) != 0)
        error = errno;
    if (error)
        ::unlink(pattern.constData());
    return error;
}

// Reads the whole file; a missing file reads as empty with *exists false.
int readExisting(const QString& path, QByteArray* content, struct stat* st, bool* exists) {
    *exists = false;
    const int fd = openRegular(path);
    if (fd < 0)
        return errno == ENOENT ? 0 : errno;
    int error = 0;
    if (::fstat(fd, st) != 0) {
        error = errno;
    } else {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                break;
            }
            if (got == 0)
                break;
            content->append(buffer, got);
        }
    }
    ::close(fd);
    *exists = error == 0;
    return error;
}

// The whole of a settings file; empty when it is missing, unreadable or no
// regular file.
QByteArray readAll(const QString& path) {
    QByteArray content;
    struct stat st {};
    bool exists = false;
    readExisting(path, &content, &st, &exists);
    return exists ? content : QByteArray();
}

QByteArray updatedContent(const QByteArray& content, const QString& section, const QString& key,
                          const QString& value) {
    QByteArrayList lines = splitLines(content);
    const Location where = locate(lines, section, key);
    // New lines follow the file's own line ends.
    const QByteArray eol =
        (!lines.isEmpty() && lines.first().endsWith("\r\n")) ? QByteArray("\r\n") : "\n";
    const QByteArray entry = key.toUtf8() + '=' + value.toUtf8();

    if (where.entry >= 0) {
        // Keep the spelling of the key as it stands in the file.
        const QByteArray& old = lines.at(where.entry);
        const QByteArray oldKey = parseLine(old, where.entry == 0).name.toUtf8();
        lines[where.entry] = oldKey + '=' + value.toUtf8() + terminatorOf(old);
        return lines.join();
    }
    if (where.section >= 0) {
        QByteArray& last = lines[where.lastInSection];
        if (terminatorOf(last).isEmpty())
            last += eol;
        lines.insert(where.lastInSection + 1, entry + eol);
        return lines.join();
    }
    QByteArray result = content;
    if (!result.isEmpty()) {
        if (!result.endsWith('\n'))
            result += eol;
        if (!trimBlanks(QString::fromUtf8(lines.last())).isEmpty())
            result += eol;
    }
    result += '[' + section.toUtf8() + ']' + eol + entry + eol;
    return result;
}

} // namespace

QString ProfileFile::ReadString(const QString& path, const QString& section, const QString& key,
                                const QString& def) {
    const Location where = locate(splitLines(readAll(path)), section, key);
    if (where.entry < 0)
        return def;
    QString value = where.value;
    if (value.size() >= 2 &&
        (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    if (value.size() > MaxValueLength) {
        qsizetype length = MaxValueLength;
        // Do not leave half of a surrogate pair at the end.
        if (value.at(length - 1).isHighSurrogate())
            --length;
        value.truncate(length);
    }
    return value;
}

bool ProfileFile::WriteString(const QString& path, const QString& section, const QString& key,
                              const QString& value, int* errorCode, Access access) {
    auto fail = [errorCode](int error) {
        if (errorCode)
            *errorCode = error;
        return false;
    };
    if (section.isEmpty() || key.isEmpty() || key.contains(QLatin1Char('=')) ||
        hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value))
        return fail(EINVAL);

    // The name is replaced, a link standing there included; what the link
    // pointed to is read so that its entries are kept.
    const QString target = QFileInfo(path).absoluteFilePath();

    QByteArray content;
    struct stat st {};
    bool exists = false;
    if (const int error = readExisting(target, &content, &st, &exists))
        return fail(error);
    if (!exists) {
        if (const int error = makeFolders(QFileInfo(target).path()))
            return fail(error);
    }
    if (const int error = replaceFile(target, updatedContent(content, section, key, value),
                                      exists ? &st : nullptr, access == Access::OwnerOnly))
        return fail(error);
    if (errorCode)
        *errorCode = 0;
    return true;
}
