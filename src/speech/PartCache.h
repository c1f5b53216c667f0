#pragma once

#include "speech/PcmAudio.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>

// The spoken parts of earlier runs, kept on disk so that a run sends only
// the parts that are new: each part's MP3, and where the engine makes its
// own sound its PCM too (so that loudness can be evened over a section
// before the one encoding), with the transcript of what was said.
//
// An entry is found by a key the caller builds (Key) from everything that
// makes the part: engine, model, voice, speed, the text as spoken, the
// reading style, the loudness target where it is applied per part. Its file
// is named by the key's SHA-256 ("<64 hex digits>.part"), so no key text
// reaches a path. The file starts with a header (a magic, the format
// version, the lengths, the key's hash and the payload's SHA-256); an entry
// whose header, length or hash does not match is damaged, counts as
// missing and is removed. Entries are written to a temporary file in the
// same folder and renamed into place (ReplacingFile), so a run killed while
// it stores leaves no entry that is read, only a temporary file the next
// store removes (StaleTemporaryFiles).
//
// The folder holds at most the limit: a hit marks the entry as used (its
// modification time), and a store that takes the folder over the limit
// removes the entries used longest ago until it holds at most nine tenths
// of it. Where the folder cannot be written (not created, read-only, full),
// the cache turns itself off for the object's life, says so once
// (TakeMessage) and every later call finds and stores nothing, so the run
// goes on without it.
//
// Safe to use from several threads at once, and beside other processes on
// the same folder (a second window, the batch).
class PartCache {
public:
    struct Part {
        QByteArray mp3;
        // Empty unless the engine's own sound is kept (16-bit, interleaved).
        PcmAudio pcm;
        QString transcript;
    };

    // A cache in folder holding at most limitBytes; a limit of 0 or less is
    // no cache at all (off, without a message).
    PartCache(QString folder, qint64 limitBytes);

    // $XDG_CACHE_HOME/sprechwerk/parts (Settings::CacheHome).
    static QString DefaultFolder();
    // The limit of pref.ini's "PART-CACHE-MB" in bytes (MiB).
    static qint64 LimitBytes(const QString& prefPath);

    // The key of the fields in their order, each with its length, so that
    // no other list of fields gives the same key ("a|b", "c" and "a", "b|c"
    // differ) whatever they hold.
    static QString Key(const QStringList& fields);
    // The file the entry of key is kept in.
    QString PathFor(const QString& key) const;

    // The part stored under key; nothing when it is missing, damaged
    // (removed then) or the cache is off.
    std::optional<Part> Find(const QString& key);
    // Whether an entry of key is there, without reading it (for the
    // estimate before a run; Find still checks it).
    bool Has(const QString& key) const;
    // Stores part under key, replacing what was there; false when the cache
    // is off or turns off now (it cannot write the folder), or when the
    // limit leaves no room even for this part.
    bool Store(const QString& key, const Part& part);
    // Removes every entry and every temporary file no one writes, for
    // Setup's button; works whether the cache is on or off. False when some
    // entry could not be removed.
    bool Clear();

    bool IsEnabled() const { return m_enabled.load(); }
    // Once the cache has turned itself off, the German message that says
    // why and that the run goes on without it, the first time only; empty
    // otherwise.
    QString TakeMessage();
    // What the entries in the folder take, in bytes.
    qint64 SizeBytes() const;

private:
    // Creates the folder, removes a killed run's temporary files and counts
    // what the entries take, once; false when the cache is off.
    bool prepare();
    void turnOff(const QString& reason);
    // Removes the entries used longest ago until the folder holds at most
    // nine tenths of the limit. Called with m_mutex held.
    void evict();

    const QString m_folder;
    const qint64 m_limit;
    std::atomic<bool> m_enabled;
    mutable QMutex m_mutex;
    bool m_prepared = false;
    qint64 m_total = 0; // the entries' bytes as this object last counted them
    QString m_message;
    bool m_messageTaken = false;
};
