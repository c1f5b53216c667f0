#pragma once

#include <QHash>
#include <QList>
#include <QString>

// The user's pronunciation list: written forms ("z. B.", "Dr.", a name) and
// how an engine is to say them ("zum Beispiel", "Doktor", the name spelled
// as it is spoken). Applied to each part of a text just before it goes to an
// engine, so the editor, the part lengths and the files' text hashes keep
// the text as written.
//
// Kept as "aussprache.tsv" beside pref.ini: UTF-8, one entry a line,
// "written<TAB>spoken", optionally a third field "i" for an entry that
// matches without regard to case. Lines starting with '#' and empty lines
// are comments. Tab-separated because written forms hold blanks, dots and
// commas but never a tab, so no quoting is needed and the file stays easy to
// edit by hand.
class PronunciationList {
public:
    struct Entry {
        QString written;
        QString spoken;
        bool ignoreCase = false;

        bool operator==(const Entry&) const = default;
    };

    PronunciationList() = default;
    explicit PronunciationList(QList<Entry> entries);

    const QList<Entry>& Entries() const { return m_entries; }
    bool IsEmpty() const { return m_entries.isEmpty(); }

    // The file beside the settings file prefPath.
    static QString PathFor(const QString& prefPath);
    // The list in path; empty when the file is missing or unreadable. Lines
    // without a tab or with an empty written form are left out.
    static PronunciationList Load(const QString& path);
    // Writes the list to path through a temporary file; false (with errno
    // in *errorCode when given) on failure. Entries whose fields hold a tab
    // or a line break, and written forms starting with '#', are refused
    // (EINVAL), as they would not read back.
    bool Save(const QString& path, int* errorCode = nullptr) const;

    // text with every occurrence of a written form replaced by its spoken
    // form. Whole words only: a written form that begins (ends) with a
    // letter or digit matches only where no letter or digit stands before
    // (after) it. Where several forms match at one place the longest wins;
    // replacements are not searched again.
    QString Apply(const QString& text) const;

    // A short hash of the entries, empty for an empty list: changes whenever
    // what the list does changes.
    QString Version() const;

private:
    QList<Entry> m_entries;
    // Entry indexes by the case-folded first character of their written
    // form, longest form first.
    QHash<char32_t, QList<int>> m_byFirst;
};
