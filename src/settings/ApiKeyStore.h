#pragma once

#include <QString>

// Where the user's API key and the service address are kept.
//
// The key is a secret: it goes into the desktop's keyring (Secret Service,
// service "sprechwerk", key "API-KEY") when one answers, and into pref.ini
// (section "Settings", key "API-KEY", a file only its owner may read) only
// when none does. The key is never logged.
//
// Keyring calls run on the calling thread in a local event loop that ignores
// user input and gives up after a few seconds; without a D-Bus session they
// fail at once. Set SPRECHWERK_NO_KEYRING=1 (or call SetKeyringEnabled(false))
// to keep the key in pref.ini only.
class ApiKeyStore {
public:
    // The keyring as the store sees it; tests put a fake in its place.
    class Keyring {
    public:
        enum class Status {
            Ok,          // read or stored
            NotFound,    // the keyring answered but holds no key
            Denied,      // the keyring answered and refused (locked, the user said no)
            Unavailable, // no keyring answered (none running, no D-Bus, time-out)
        };
        virtual ~Keyring() = default;
        virtual Status Read(QString* secret) = 0;
        virtual Status Write(const QString& secret) = 0;
    };

    explicit ApiKeyStore(QString prefPath);

    // OPENAI_API_KEY when set and not empty, else StoredKey(). "" when none.
    QString ReadKey() const;
    // The keyring's key, else the key in pref.ini, whatever the environment
    // says; blanks around it removed (pref.ini also cuts it to 255
    // characters and removes one pair of quotation marks). "" when none.
    QString StoredKey() const;
    // OPENAI_API_KEY without the blanks around it; "" when not set. A
    // secret of the environment: shown nowhere, never stored.
    static QString EnvironmentKey();
    // Stores key as given. When the keyring takes it, an "API-KEY" entry in
    // pref.ini is emptied so that no copy stays in the clear; when no
    // keyring answers, the key goes into pref.ini. On failure returns false
    // with an errno-style *errorCode (EACCES when the keyring refused).
    bool WriteKey(const QString& key, int* errorCode);

    // OPENAI_BASE_URL when set and not empty, else pref.ini's "API-URL",
    // else DefaultBaseUrl().
    QString ReadBaseUrl() const;
    // The address kept in pref.ini, or DefaultBaseUrl() when there is none;
    // unlike ReadBaseUrl() not overridden by the environment.
    QString StoredBaseUrl() const;
    // OPENAI_BASE_URL as ReadBaseUrl() takes it; "" when not set.
    static QString EnvironmentBaseUrl();
    // Stores url (blanks and trailing slashes removed; empty means the
    // default) as "API-URL". The default is written only over an existing
    // entry, so a file that never had one does not get one. A url that is
    // not IsUsableBaseUrl() is refused with EINVAL.
    bool WriteBaseUrl(const QString& url, int* errorCode);

    static QString DefaultBaseUrl();
    // An https address with a host and no user, query or fragment; plain
    // http only to this machine (localhost, 127.0.0.0/8, ::1), because the
    // key travels in the request's headers.
    static bool IsUsableBaseUrl(const QString& url);

    // --- for tests ---
    // Off: the keyring is not asked at all (also SPRECHWERK_NO_KEYRING=1).
    static void SetKeyringEnabled(bool enabled);
    // Uses keyring instead of the desktop's, even while disabled; nullptr
    // goes back to the desktop's. The caller keeps ownership.
    static void SetKeyring(Keyring* keyring);

private:
    QString m_prefPath;
};
