#include "speech/PronunciationList.h"

#include "files/ReplacingFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

namespace {

bool isWordChar(char32_t c) {
    return QChar::isLetterOrNumber(c) || c == u'_';
}

// Whether a letter, digit or '_' starts at pos (ends before pos) in text; a
// letter outside the BMP is one character of two UTF-16 units.
bool wordCharAt(QStringView text, qsizetype pos) {
    if (pos < 0 || pos >= text.size())
        return false;
    if (text[pos].isHighSurrogate() && pos + 1 < text.size() && text[pos + 1].isLowSurrogate())
        return isWordChar(QChar::surrogateToUcs4(text[pos], text[pos + 1]));
    return isWordChar(text[pos].unicode());
}

bool wordCharBefore(QStringView text, qsizetype pos) {
    if (pos <= 0 || pos > text.size())
        return false;
    if (text[pos - 1].isLowSurrogate() && pos >= 2 && text[pos - 2].isHighSurrogate())
        return isWordChar(QChar::surrogateToUcs4(text[pos - 2], text[pos - 1]));
    return isWordChar(text[pos - 1].unicode());
}

bool hasBreakOrTab(const QString& text) {
    return text.contains(u'\t') || text.contains(u'\n') || text.contains(u'\r');
}

} // namespace

PronunciationList::PronunciationList(QList<Entry> entries) : m_entries(std::move(entries)) {
    m_entries.removeIf([](const Entry& e) { return e.written.isEmpty(); });
    for (int i = 0; i < m_entries.size(); ++i)
        m_byFirst[QChar::toCaseFolded(char32_t(m_entries[i].written.front().unicode()))].append(i);
    for (QList<int>& indexes : m_byFirst)
        std::stable_sort(indexes.begin(), indexes.end(), [this](int a, int b) {
            return m_entries[a].written.size() > m_entries[b].written.size();
        });
}

QString PronunciationList::PathFor(const QString& prefPath) {
    return QFileInfo(prefPath).absolutePath() + QStringLiteral("/aussprache.tsv");
}

PronunciationList PronunciationList::Load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<Entry> entries;
    const QString text = QString::fromUtf8(file.readAll());
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList fields = line.split(u'\t');
        if (fields.size() < 2 || fields[0].isEmpty())
            continue;
        Entry entry;
        entry.written = fields[0];
        entry.spoken = fields[1];
        entry.ignoreCase = fields.size() > 2 && fields[2].trimmed().compare(
                                                    QStringLiteral("i"), Qt::CaseInsensitive) == 0;
        entries.append(entry);
    }
    return PronunciationList(std::move(entries));
}

bool PronunciationList::Save(const QString& path, int* errorCode) const {
    const auto fail = [errorCode](int code) {
        if (errorCode)
            *errorCode = code;
        return false;
    };
    QByteArray out = "# Schreibweise\tAussprache\t[i = Groß-/Kleinschreibung egal]\n";
    for (const Entry& e : m_entries) {
        // A written form starting with '#' would read back as a comment.
        if (hasBreakOrTab(e.written) || hasBreakOrTab(e.spoken) || e.written.startsWith(u'#'))
            return fail(EINVAL);
        out += e.written.toUtf8() + '\t' + e.spoken.toUtf8();
        if (e.ignoreCase)
            out += "\ti";
        out += '\n';
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The list's name is the program's, beside pref.ini: a link standing
    // there is replaced, never written through.
    ReplacingFile file(path);
    if (!file.open() || !file.write(out) || !file.commit())
        return fail(file.error() != 0 ? file.error() : EIO);
    if (errorCode)
        *errorCode = 0;
    return true;
}

QString PronunciationList::Apply(const QString& text) const {
    if (m_entries.isEmpty())
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype pos = 0;
    while (pos < text.size()) {
        const Entry* match = nullptr;
        const auto candidates =
            m_byFirst.constFind(QChar::toCaseFolded(char32_t(text[pos].unicode())));
        const QList<int> none;
        // A form that starts with a letter starts a word only after a non-letter.
        for (const int index : candidates == m_byFirst.cend() ? none : *candidates) {
            const Entry& e = m_entries[index];
            const qsizetype length = e.written.size();
            if (pos + length > text.size())
                continue;
            const Qt::CaseSensitivity cs = e.ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
            if (QStringView(text).mid(pos, length).compare(e.written, cs) != 0)
                continue;
            if (wordCharAt(e.written, 0) && wordCharBefore(text, pos))
                continue;
            if (wordCharBefore(e.written, length) && wordCharAt(text, pos + length))
                continue;
            match = &e;
            break;
        }
        if (match) {
            out += match->spoken;
            pos += match->written.size();
        } else {
            out += text[pos];
            ++pos;
        }
    }
    return out;
}

QString PronunciationList::Version() const {
    if (m_entries.isEmpty())
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const Entry& e : m_entries) {
        hash.addData(e.written.toUtf8());
        hash.addData(QByteArrayView("\t"));
        hash.addData(e.spoken.toUtf8());
        hash.addData(QByteArrayView(e.ignoreCase ? "\ti\n" : "\t\n"));
    }
    return QString::fromLatin1(hash.result().toHex().left(16));
}
