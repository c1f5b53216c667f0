#include "EnvGuard.h"
#include "TestFiles.h"
#include "settings/ApiKeyStore.h"
#include "settings/ProfileFile.h"
#include "settings/Settings.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>
#include <sys/stat.h>

namespace {

using Status = ApiKeyStore::Keyring::Status;

mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// A keyring that answers as told and remembers what it was given.
class FakeKeyring : public ApiKeyStore::Keyring {
public:
    Status readStatus = Status::NotFound;
    Status writeStatus = Status::Ok;
    QString secret;
    int writes = 0;

    Status Read(QString* out) override {
        if (readStatus == Status::Ok)
            *out = secret;
        return readStatus;
    }
    Status Write(const QString& value) override {
        ++writes;
        if (writeStatus == Status::Ok)
            secret = value;
        return writeStatus;
    }
};

// Installs a fake keyring for the lifetime of the guard.
class KeyringGuard {
public:
    explicit KeyringGuard(FakeKeyring* keyring) { ApiKeyStore::SetKeyring(keyring); }
    ~KeyringGuard() { ApiKeyStore::SetKeyring(nullptr); }
    KeyringGuard(const KeyringGuard&) = delete;
    KeyringGuard& operator=(const KeyringGuard&) = delete;
};

const QByteArray kNoEnv; // null: the variable is unset

} // namespace

class TestApiKeyStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<EnvGuard> m_configHome;
    std::unique_ptr<EnvGuard> m_envKey;
    std::unique_ptr<EnvGuard> m_envUrl;
    QString m_path;

private slots:
    void initTestCase() { ApiKeyStore::SetKeyringEnabled(false); }

    // Every test gets its own configuration folder and a clean environment.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_configHome =
            std::make_unique<EnvGuard>("XDG_CONFIG_HOME", QFile::encodeName(m_dir->path()));
        m_envKey = std::make_unique<EnvGuard>("OPENAI_API_KEY", kNoEnv);
        m_envUrl = std::make_unique<EnvGuard>("OPENAI_BASE_URL", kNoEnv);
        m_path = Settings::PrefPath(m_dir->filePath("bin"));
        QCOMPARE(m_path, m_dir->filePath("sprechwerk/pref.ini"));
    }

    void cleanup() {
        m_envUrl.reset();
        m_envKey.reset();
        m_configHome.reset();
        m_dir.reset();
    }

    void readKeyPrecedence_data() {
        QTest::addColumn<QByteArray>("env");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");

        const QByteArray file("[Settings]\nAPI-KEY=sk-file\n");
        QTest::newRow("nothing anywhere") << kNoEnv << QByteArray() << "";
        QTest::newRow("pref.ini") << kNoEnv << file << "sk-file";
        QTest::newRow("environment wins") << QByteArray("sk-env") << file << "sk-env";
        QTest::newRow("environment without pref.ini")
            << QByteArray("sk-env") << QByteArray() << "sk-env";
        QTest::newRow("environment trimmed") << QByteArray(" sk-env\n") << file << "sk-env";
        QTest::newRow("empty environment ignored") << QByteArray("") << file << "sk-file";
        QTest::newRow("blank environment ignored") << QByteArray("  ") << file << "sk-file";
        QTest::newRow("emptied entry is no key")
            << kNoEnv << QByteArray("[Settings]\nAPI-KEY=\n") << "";
    }

    void readKeyPrecedence() {
        QFETCH(QByteArray, env);
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        EnvGuard key("OPENAI_API_KEY", env);
        if (!file.isEmpty())
            QVERIFY(writeFile(m_path, file));
        QCOMPARE(ApiKeyStore(m_path).ReadKey(), expected);
    }

    // Without a keyring the key goes into pref.ini as typed and comes back
    // as the profile file reads it.
    void keyWrittenAsTypedReadBackNormalised_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("readBack");

        QTest::newRow("plain") << "sk-123"
                               << "sk-123";
        QTest::newRow("blanks around") << "  sk-123 \t"
                                       << "sk-123";
        QTest::newRow("inner blanks stay") << "sk 1 2"
                                           << "sk 1 2";
        QTest::newRow("255 characters") << QString(255, u'k') << QString(255, u'k');
        QTest::newRow("longer cut to 255") << QString(300, u'k') << QString(255, u'k');
        QTest::newRow("umlauts") << QStringLiteral("Schlüssel") << QStringLiteral("Schlüssel");
    }

    void keyWrittenAsTypedReadBackNormalised() {
        QFETCH(QString, typed);
        QFETCH(QString, readBack);
        ApiKeyStore store(m_path);
        int code = -1;
        QVERIFY(store.WriteKey(typed, &code));
        QCOMPARE(code, 0);
        QCOMPARE(readFile(m_path, "<missing>"), "[Settings]\nAPI-KEY=" + typed.toUtf8() + "\n");
        QCOMPARE(store.ReadKey(), readBack);
    }

    void newPrefIniIsOwnerOnly() {
        int code = -1;
        QVERIFY(ApiKeyStore(m_path).WriteKey(QStringLiteral("sk-1"), &code));
        QCOMPARE(modeOf(m_path), mode_t(0600));
        QCOMPARE(modeOf(QFileInfo(m_path).path()), mode_t(0700));
    }

    void existingPrefIniBecomesOwnerOnly() {
        // A portable pref.ini that others may read: writing the key there
        // closes it to everybody but its owner.
        QVERIFY(writeFile(m_path, "[Settings]\nAPI-URL=https://tts.example/v1\n"));
        QCOMPARE(::chmod(QFile::encodeName(m_path).constData(), 0644), 0);
        int code = -1;
        QVERIFY(ApiKeyStore(m_path).WriteKey(QStringLiteral("sk-1"), &code));
        QCOMPARE(modeOf(m_path), mode_t(0600));
        QCOMPARE(ApiKeyStore(m_path).ReadKey(), QStringLiteral("sk-1"));
    }

    void otherEntriesAreKept() {
        const QByteArray before("; comment\r\n[Other]\r\nAPI-KEY=not ours\r\n[Settings]\r\n"
                                "API-URL=https://tts.example/v1\r\nAPI-KEY=old\r\nX=1\r\n");
        QVERIFY(writeFile(m_path, before));
        ApiKeyStore store(m_path);
        int code = -1;
        QVERIFY(store.WriteKey(QStringLiteral("new"), &code));
        QByteArray expected = before;
        expected.replace("API-KEY=old", "API-KEY=new");
        QCOMPARE(readFile(m_path, "<missing>"), expected);
        QCOMPARE(store.ReadKey(), QStringLiteral("new"));
        QCOMPARE(store.ReadBaseUrl(), QStringLiteral("https://tts.example/v1"));
    }

    void writeFailures_data() {
        QTest::addColumn<bool>("underAFile");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("expectedCode");

        QTest::newRow("folder is a file") << true << "sk-1" << int(ENOTDIR);
        // A line break would start an entry of its own in pref.ini.
        QTest::newRow("line break in key") << false << "sk-1\n[Other]" << int(EINVAL);
    }

    void writeFailures() {
        QFETCH(bool, underAFile);
        QFETCH(QString, key);
        QFETCH(int, expectedCode);
        QString path = m_path;
        if (underAFile) {
            QVERIFY(writeFile(m_dir->filePath("plain"), "x"));
            path = m_dir->filePath("plain/sprechwerk/pref.ini");
        }
        ApiKeyStore store(path);
        int code = 0;
        QVERIFY(!store.WriteKey(key, &code));
        QCOMPARE(code, expectedCode);
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(store.ReadKey(), QString());
    }

    void readKeyWithKeyring_data() {
        QTest::addColumn<QByteArray>("env");
        QTest::addColumn<int>("keyringStatus");
        QTest::addColumn<QString>("keyringKey");
        QTest::addColumn<QString>("expected");

        const int ok = int(Status::Ok);
        QTest::newRow("keyring before pref.ini") << kNoEnv << ok << "sk-ring"
                                                 << "sk-ring";
        QTest::newRow("keyring trimmed") << kNoEnv << ok << " sk-ring "
                                         << "sk-ring";
        QTest::newRow("environment before keyring") << QByteArray("sk-env") << ok << "sk-ring"
                                                    << "sk-env";
        QTest::newRow("empty keyring entry") << kNoEnv << ok << ""
                                             << "sk-file";
        QTest::newRow("not in keyring") << kNoEnv << int(Status::NotFound) << ""
                                        << "sk-file";
        QTest::newRow("keyring refused") << kNoEnv << int(Status::Denied) << ""
                                         << "sk-file";
        QTest::newRow("no keyring") << kNoEnv << int(Status::Unavailable) << ""
                                    << "sk-file";
    }

    void readKeyWithKeyring() {
        QFETCH(QByteArray, env);
        QFETCH(int, keyringStatus);
        QFETCH(QString, keyringKey);
        QFETCH(QString, expected);
        EnvGuard key("OPENAI_API_KEY", env);
        FakeKeyring keyring;
        keyring.readStatus = Status(keyringStatus);
        keyring.secret = keyringKey;
        KeyringGuard guard(&keyring);
        QVERIFY(writeFile(m_path, "[Settings]\nAPI-KEY=sk-file\n"));
        QCOMPARE(ApiKeyStore(m_path).ReadKey(), expected);
    }

    void writeKeyWithKeyring_data() {
        QTest::addColumn<int>("keyringStatus");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("expectedCode");
        QTest::addColumn<QByteArray>("after"); // "<missing>": no file
        QTest::addColumn<QString>("inKeyring");

        const QByteArray old("[Settings]\nAPI-URL=https://tts.example/v1\nAPI-KEY=sk-old\n[B]\n");
        const QByteArray emptied("[Settings]\nAPI-URL=https://tts.example/v1\nAPI-KEY=\n[B]\n");
        const int ok = int(Status::Ok);
        QTest::newRow("keyring takes it, no file made")
            << ok << QByteArray() << true << 0 << QByteArray("<missing>") << "sk-new";
        QTest::newRow("keyring takes it, clear copy emptied")
            << ok << old << true << 0 << emptied << "sk-new";
        QTest::newRow("keyring takes it, file without key untouched")
            << ok << QByteArray("[Settings]\nX=1\n") << true << 0 << QByteArray("[Settings]\nX=1\n")
            << "sk-new";
        QByteArray replaced = old;
        replaced.replace("sk-old", "sk-new");
        QTest::newRow("no keyring: pref.ini")
            << int(Status::Unavailable) << old << true << 0 << replaced << "";
        QTest::newRow("keyring refuses: nothing in the clear")
            << int(Status::Denied) << old << false << int(EACCES) << old << "";
    }

    void writeKeyWithKeyring() {
        QFETCH(int, keyringStatus);
        QFETCH(QByteArray, before);
        QFETCH(bool, stored);
        QFETCH(int, expectedCode);
        QFETCH(QByteArray, after);
        QFETCH(QString, inKeyring);
        FakeKeyring keyring;
        keyring.writeStatus = Status(keyringStatus);
        KeyringGuard guard(&keyring);
        if (!before.isEmpty())
            QVERIFY(writeFile(m_path, before));
        int code = -1;
        QCOMPARE(ApiKeyStore(m_path).WriteKey(QStringLiteral("sk-new"), &code), stored);
        QCOMPARE(code, expectedCode);
        QCOMPARE(keyring.writes, 1);
        QCOMPARE(keyring.secret, inKeyring);
        QCOMPARE(readFile(m_path, "<missing>"), after);
    }

    // With the keyring switched on but no session bus (as in CI), the desktop
    // keyring must give up at once and leave the key to pref.ini.
    void desktopKeyringWithoutSessionBusFallsBack() {
        EnvGuard bus("DBUS_SESSION_BUS_ADDRESS", kNoEnv);
        EnvGuard runtime("XDG_RUNTIME_DIR", QFile::encodeName(m_dir->path()));
        EnvGuard noKeyring("SPRECHWERK_NO_KEYRING", kNoEnv);
        ApiKeyStore::SetKeyringEnabled(true);
        ApiKeyStore store(m_path);
        int code = -1;
        const bool written = store.WriteKey(QStringLiteral("sk-1"), &code);
        const QString read = store.ReadKey();
        ApiKeyStore::SetKeyringEnabled(false);
        QVERIFY(written);
        QCOMPARE(code, 0);
        QCOMPARE(readFile(m_path, "<missing>"), QByteArray("[Settings]\nAPI-KEY=sk-1\n"));
        QCOMPARE(read, QStringLiteral("sk-1"));
    }

    void keyringSwitchedOffByEnvironment() {
        EnvGuard noKeyring("SPRECHWERK_NO_KEYRING", "1");
        ApiKeyStore::SetKeyringEnabled(true);
        int code = -1;
        const bool written = ApiKeyStore(m_path).WriteKey(QStringLiteral("sk-1"), &code);
        ApiKeyStore::SetKeyringEnabled(false);
        QVERIFY(written);
        QCOMPARE(readFile(m_path, "<missing>"), QByteArray("[Settings]\nAPI-KEY=sk-1\n"));
    }

    void readBaseUrl_data() {
        QTest::addColumn<QByteArray>("env");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("stored");

        const QString def = ApiKeyStore::DefaultBaseUrl();
        const QByteArray file("[Settings]\nAPI-URL=https://tts.example/v1\n");
        QTest::newRow("default") << kNoEnv << QByteArray() << def << def;
        QTest::newRow("pref.ini") << kNoEnv << file << "https://tts.example/v1"
                                  << "https://tts.example/v1";
        QTest::newRow("environment wins")
            << QByteArray("http://localhost:8000/v1/") << file << "http://localhost:8000/v1"
            << "https://tts.example/v1";
        QTest::newRow("blank environment ignored")
            << QByteArray(" ") << file << "https://tts.example/v1"
            << "https://tts.example/v1";
        QTest::newRow("empty entry")
            << kNoEnv << QByteArray("[Settings]\nAPI-URL=\n") << def << def;
        QTest::newRow("trailing slashes")
            << kNoEnv << QByteArray("[Settings]\nAPI-URL=https://a.b/v1//\n") << "https://a.b/v1"
            << "https://a.b/v1";
    }

    void readBaseUrl() {
        QFETCH(QByteArray, env);
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        QFETCH(QString, stored);
        EnvGuard url("OPENAI_BASE_URL", env);
        if (!file.isEmpty())
            QVERIFY(writeFile(m_path, file));
        ApiKeyStore store(m_path);
        QCOMPARE(store.ReadBaseUrl(), expected);
        QCOMPARE(store.StoredBaseUrl(), stored);
    }

    void writeBaseUrl_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("expectedCode");
        QTest::addColumn<QByteArray>("after");

        const QString def = ApiKeyStore::DefaultBaseUrl();
        const QByteArray key("[Settings]\nAPI-KEY=sk\n");
        const QByteArray custom("[Settings]\nAPI-KEY=sk\nAPI-URL=https://tts.example/v1\n");
        QByteArray reset = custom;
        reset.replace("https://tts.example/v1", def.toUtf8());

        QTest::newRow("default, no entry: nothing written") << key << def << true << 0 << key;
        QTest::newRow("default, no file: none made")
            << QByteArray() << def << true << 0 << QByteArray("<missing>");
        QTest::newRow("empty means default") << key << "" << true << 0 << key;
        QTest::newRow("other address added")
            << key << " https://tts.example/v1/ " << true << 0 << custom;
        QTest::newRow("default over an entry") << custom << def << true << 0 << reset;
        QTest::newRow("empty over an entry") << custom << "" << true << 0 << reset;
        QTest::newRow("unusable refused")
            << custom << "http://tts.example/v1" << false << int(EINVAL) << custom;
    }

    void writeBaseUrl() {
        QFETCH(QByteArray, before);
        QFETCH(QString, url);
        QFETCH(bool, stored);
        QFETCH(int, expectedCode);
        QFETCH(QByteArray, after);
        if (!before.isEmpty())
            QVERIFY(writeFile(m_path, before));
        int code = -1;
        QCOMPARE(ApiKeyStore(m_path).WriteBaseUrl(url, &code), stored);
        QCOMPARE(code, expectedCode);
        QCOMPARE(readFile(m_path, "<missing>"), after);
    }

    void writeBaseUrlFailsUnderAFile() {
        QVERIFY(writeFile(m_dir->filePath("plain"), "x"));
        int code = 0;
        QVERIFY(!ApiKeyStore(m_dir->filePath("plain/pref.ini"))
                     .WriteBaseUrl(QStringLiteral("https://tts.example/v1"), &code));
        QCOMPARE(code, int(ENOTDIR));
    }

    void usableBaseUrl_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("usable");

        QTest::newRow("default") << ApiKeyStore::DefaultBaseUrl() << true;
        QTest::newRow("https with port") << "https://tts.example:8443/v1" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://tts.example/v1" << true;
        QTest::newRow("http localhost") << "http://localhost:8000/v1" << true;
        QTest::newRow("http 127.0.0.2") << "http://127.0.0.2/v1" << true;
        QTest::newRow("http ::1") << "http://[::1]:8000/v1" << true;
        QTest::newRow("http remote host") << "http://tts.example/v1" << false;
        QTest::newRow("http 128.0.0.1") << "http://128.0.0.1/v1" << false;
        QTest::newRow("http localhost lookalike") << "http://localhost.example/v1" << false;
        QTest::newRow("other scheme") << "ftp://tts.example/v1" << false;
        QTest::newRow("no host") << "https:///v1" << false;
        QTest::newRow("relative") << "api.openai.com/v1" << false;
        QTest::newRow("user and password") << "https://u:p@tts.example/v1" << false;
        QTest::newRow("query") << "https://tts.example/v1?a=1" << false;
        QTest::newRow("fragment") << "https://tts.example/v1#x" << false;
        QTest::newRow("line break") << "https://tts.example/v1\nX: y" << false;
        QTest::newRow("blank inside") << "https://tts.example/v 1" << false;
        QTest::newRow("empty") << "" << false;
    }

    void usableBaseUrl() {
        QFETCH(QString, url);
        QFETCH(bool, usable);
        QCOMPARE(ApiKeyStore::IsUsableBaseUrl(url), usable);
    }
};

QTEST_GUILESS_MAIN(TestApiKeyStore)
#include "tst_apikeystore.moc"
