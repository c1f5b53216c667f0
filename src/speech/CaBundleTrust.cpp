#include "speech/CaBundleTrust.h"

#include <QList>
#include <QSslCertificate>

std::optional<QSslConfiguration> CaBundleTrust::Configuration(const QString& caBundle) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_read || m_caBundle != caBundle) {
        m_read = true;
        m_caBundle = caBundle;
        m_configuration.reset();
        const QList<QSslCertificate> cas = QSslCertificate::fromPath(caBundle);
        if (!cas.isEmpty()) {
            QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
            ssl.setCaCertificates(cas);
            m_configuration = ssl;
        }
    }
    return m_configuration;
}
