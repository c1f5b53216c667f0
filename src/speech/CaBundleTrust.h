#pragma once

#include <QSslConfiguration>
#include <QString>

#include <mutex>
#include <optional>

// The CAs an engine's TLS sessions trust instead of the system's: those of
// a PEM file, read on the first session that needs them and kept for every
// further one, so that a run does not decode the file again for each part.
// Sessions on several threads may ask at once.
class CaBundleTrust {
public:
    // The TLS configuration that trusts the CAs of caBundle; nothing when
    // the file holds none (missing, unreadable, no certificate). Read once;
    // later calls for the same file give the same configuration.
    std::optional<QSslConfiguration> Configuration(const QString& caBundle);

private:
    std::mutex m_mutex;
    bool m_read = false;
    QString m_caBundle; // the file read
    std::optional<QSslConfiguration> m_configuration;
};
