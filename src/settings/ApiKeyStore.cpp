#include "settings/ApiKeyStore.h"

#include "settings/LoopbackHost.h"
#include "settings/ProfileFile.h"

#include <QUrl>

#include <atomic>
#include <cerrno>
#include <utility>

#ifdef SPRECHWERK_HAVE_QTKEYCHAIN
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <qt6keychain/keychain.h>
#endif

namespace {

const QString kSection = QStringLiteral("Settings");
const QString kKeyEntry = QStringLiteral("API-KEY");
const QString kUrlEntry = QStringLiteral("API-URL");
// ProfileFile never returns a value with a line break, so this default
// tells a missing entry from an empty one.
const QString kMissing = QStringLiteral("\n");

std::atomic<bool> keyringEnabled{true};
std::atomic<ApiKeyStore::Keyring*> keyringOverride{nullptr};

bool fail(int* errorCode, int error) {
    if (errorCode)
        *errorCode = error;
    return false;
}

bool succeed(int* errorCode) {
    if (errorCode)
        *errorCode = 0;
    return true;
}

QString normalisedUrl(const QString& url) {
    QString value = url.trimmed();
    while (value.endsWith(QLatin1Char('/')))
        value.chop(1);
    return value;
}

#ifdef SPRECHWERK_HAVE_QTKEYCHAIN

const QString kService = QStringLiteral("sprechwerk");
constexpr int kKeyringTimeoutMs = 3000;

// QtKeychain runs one job at a time, so a job that hangs keeps every later
// one waiting; after one time-out the keyring is not asked again.
std::atomic<bool> keyringHung{false};

// Without a session bus the Secret Service cannot answer; checking first
// spares the library's attempts to find or start one.
bool sessionBusExists() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtimeDir.isEmpty() && QFileInfo::exists(runtimeDir + QStringLiteral("/bus"));
}

// The jobs need the application's event loop machinery on its own thread.
bool canAskKeyring() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread() && !keyringHung.load() &&
           sessionBusExists();
}

using Status = ApiKeyStore::Keyring::Status;

Status statusOf(QKeychain::Error error) {
    switch (error) {
    case QKeychain::NoError:
        return Status::Ok;
    case QKeychain::EntryNotFound:
        return Status::NotFound;
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        return Status::Denied;
    default:
        return Status::Unavailable;
    }
}

// Runs job to its end in a local loop that takes no user input, so that the
// dialog that asked cannot be pressed again meanwhile. The job deletes
// itself when it finishes, also after we stopped waiting for it.
Status runJob(QKeychain::Job* job, QString* secret) {
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString text;
    QEventLoop loop; // destroyed first, which cuts the connections below
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* done) {
        finished = true;
        error = done->error();
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done))
            text = read->textData();
        loop.quit();
    });
    QTimer::singleShot(kKeyringTimeoutMs, &loop, &QEventLoop::quit);
    job->setAutoDelete(true);
    job->setInsecureFallback(false); // never a plain-text copy of its own
    job->setKey(kKeyEntry);
    job->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        keyringHung.store(true);
        qWarning("ApiKeyStore: the keyring did not answer in time; using pref.ini");
        return Status::Unavailable;
    }
    if (secret)
        *secret = std::move(text);
    return statusOf(error);
}

class DesktopKeyring final : public ApiKeyStore::Keyring {
public:
    Status Read(QString* secret) override {
        if (!canAskKeyring())
            return Status::Unavailable;
        return runJob(new QKeychain::ReadPasswordJob(kService), secret);
    }

    Status Write(const QString& secret) override {
        if (!canAskKeyring())
            return Status::Unavailable;
        auto* job = new QKeychain::WritePasswordJob(kService);
        job->setTextData(secret);
        return runJob(job, nullptr);
    }
};

#endif

ApiKeyStore::Keyring* activeKeyring() {
    if (ApiKeyStore::Keyring* keyring = keyringOverride.load())
        return keyring;
    if (!keyringEnabled.load() || qEnvironmentVariableIntValue("SPRECHWERK_NO_KEYRING") != 0)
        return nullptr;
#ifdef SPRECHWERK_HAVE_QTKEYCHAIN
    static DesktopKeyring desktop;
    return &desktop;
#else
    return nullptr;
#endif
}

} // namespace

ApiKeyStore::ApiKeyStore(QString prefPath) : m_prefPath(std::move(prefPath)) {}

QString ApiKeyStore::ReadKey() const {
    const QString fromEnvironment = EnvironmentKey();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return StoredKey();
}

QString ApiKeyStore::EnvironmentKey() {
    return qEnvironmentVariable("OPENAI_API_KEY").trimmed();
}

QString ApiKeyStore::StoredKey() const {
    if (Keyring* keyring = activeKeyring()) {
        QString secret;
        if (keyring->Read(&secret) == Keyring::Status::Ok) {
            secret = secret.trimmed();
            if (!secret.isEmpty())
                return secret;
        }
    }
    return ProfileFile::ReadString(m_prefPath, kSection, kKeyEntry);
}

bool ApiKeyStore::WriteKey(const QString& key, int* errorCode) {
    if (Keyring* keyring = activeKeyring()) {
        switch (keyring->Write(key)) {
        case Keyring::Status::Ok: {
            // An older copy in the clear must not outlive the move to the
            // keyring. Emptying it can only fail where the file cannot be
            // written, and then the keyring's key is still the one read.
            const QString old = ProfileFile::ReadString(m_prefPath, kSection, kKeyEntry, kMissing);
            if (old != kMissing && !old.isEmpty())
                ProfileFile::WriteString(m_prefPath, kSection, kKeyEntry, QString(), nullptr,
                                         ProfileFile::Access::OwnerOnly);
            return succeed(errorCode);
        }
        case Keyring::Status::Denied:
            // A keyring that refuses is there; the key does not silently
            // go into the clear instead.
            return fail(errorCode, EACCES);
        case Keyring::Status::NotFound:
        case Keyring::Status::Unavailable:
            break;
        }
    }
    // The key is a secret: whatever the file allowed before, only its owner
    // may read it now.
    return ProfileFile::WriteString(m_prefPath, kSection, kKeyEntry, key, errorCode,
                                    ProfileFile::Access::OwnerOnly);
}

QString ApiKeyStore::ReadBaseUrl() const {
    const QString fromEnvironment = EnvironmentBaseUrl();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return StoredBaseUrl();
}

QString ApiKeyStore::EnvironmentBaseUrl() {
    return normalisedUrl(qEnvironmentVariable("OPENAI_BASE_URL"));
}

QString ApiKeyStore::StoredBaseUrl() const {
    const QString stored = normalisedUrl(ProfileFile::ReadString(m_prefPath, kSection, kUrlEntry));
    return stored.isEmpty() ? DefaultBaseUrl() : stored;
}

bool ApiKeyStore::WriteBaseUrl(const QString& url, int* errorCode) {
    QString value = normalisedUrl(url);
    if (value.isEmpty())
        value = DefaultBaseUrl();
    if (!IsUsableBaseUrl(value))
        return fail(errorCode, EINVAL);
    if (value == DefaultBaseUrl() &&
        ProfileFile::ReadString(m_prefPath, kSection, kUrlEntry, kMissing) == kMissing)
        return succeed(errorCode);
    return ProfileFile::WriteString(m_prefPath, kSection, kUrlEntry, value, errorCode);
}

QString ApiKeyStore::DefaultBaseUrl() {
    return QStringLiteral("https://api.openai.com/v1");
}

bool ApiKeyStore::IsUsableBaseUrl(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty() || !parsed.userInfo().isEmpty() ||
        parsed.hasQuery() || parsed.hasFragment())
        return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && LoopbackHost::Is(parsed.host());
}

void ApiKeyStore::SetKeyringEnabled(bool enabled) {
    keyringEnabled.store(enabled);
}

void ApiKeyStore::SetKeyring(Keyring* keyring) {
    keyringOverride.store(keyring);
}
