#include "EnvGuard.h"
#include "TestFiles.h"
#include "settings/ApiKeyStore.h"
#include "settings/ProfileFile.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The API key in a real Secret Service: gnome-keyring-daemon, unlocked, in a
// D-Bus session of its own (ctest runs this test through
// tests/scripts/with-keyring.sh). The keyring's failures are tested with a
// fake keyring in tst_apikeystore.
class TestKeyring : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<EnvGuard> noKeyring;
    std::unique_ptr<EnvGuard> envKey;

    QString prefPath() const { return dir->filePath("pref.ini"); }

    // What the Secret Service itself holds for the program, asked without
    // the program's code; null when secret-tool is not installed.
    static QString lookUp() {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("secret-tool"));
        if (tool.isEmpty())
            return QString();
        QProcess process;
        process.start(tool, {"lookup", "server", "sprechwerk", "user", "API-KEY"});
        if (!process.waitForFinished(10000))
            return QStringLiteral("<secret-tool hangs>");
        return QString::fromUtf8(process.readAllStandardOutput()) + u'|';
    }

private slots:
    void initTestCase() {
#ifndef SPRECHWERK_HAVE_QTKEYCHAIN
        QSKIP("built without QtKeychain: the key is kept in pref.ini only");
#endif
        if (qEnvironmentVariableIsEmpty("SPRECHWERK_TEST_KEYRING"))
            QSKIP("no Secret Service to test against: dbus-run-session or "
                  "gnome-keyring-daemon is not installed");
        QVERIFY(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
    }

    void init() {
        dir = std::make_unique<QTemporaryDir>();
        // The test environment keeps other tests out of the keyring.
        noKeyring = std::make_unique<EnvGuard>("SPRECHWERK_NO_KEYRING", QByteArray());
        envKey = std::make_unique<EnvGuard>("OPENAI_API_KEY", QByteArray());
        ApiKeyStore::SetKeyringEnabled(true);
    }

    void cleanup() {
        envKey.reset();
        noKeyring.reset();
        dir.reset();
    }

    // Run first, while the fresh keyring holds no key.
    void emptyKeyringFallsBackToPrefIni() {
        QVERIFY(writeFile(prefPath(), "[Settings]\nAPI-KEY=sk-aus-der-datei\n"));
        QCOMPARE(ApiKeyStore(prefPath()).ReadKey(), QStringLiteral("sk-aus-der-datei"));
    }

    void storesReadsAndReplacesTheKey() {
        ApiKeyStore store(prefPath());
        int error = -1;
        QVERIFY(store.WriteKey(QStringLiteral("  sk-eins "), &error));
        QCOMPARE(error, 0);
        QCOMPARE(store.ReadKey(), QStringLiteral("sk-eins"));
        // In the keyring, stored as typed, and not in the clear.
        const QString held = lookUp();
        if (!held.isNull())
            QCOMPARE(held, QStringLiteral("  sk-eins |"));
        QVERIFY(!readFile(prefPath()).contains("sk-eins"));

        QVERIFY(store.WriteKey(QStringLiteral("sk-zwei-äöü"), &error));
        QCOMPARE(ApiKeyStore(prefPath()).ReadKey(), QStringLiteral("sk-zwei-äöü"));
        if (!held.isNull())
            QCOMPARE(lookUp(), QStringLiteral("sk-zwei-äöü|"));
    }

    // A key kept in pref.ini before the keyring took over leaves no copy.
    void movingIntoTheKeyringEmptiesPrefIni() {
        QVERIFY(writeFile(prefPath(), "[Settings]\nAPI-KEY=sk-alt\nPARALLEL=2\n"));
        ApiKeyStore store(prefPath());
        int error = -1;
        QVERIFY(store.WriteKey(QStringLiteral("sk-neu"), &error));
        QCOMPARE(readFile(prefPath()), QByteArray("[Settings]\nAPI-KEY=\nPARALLEL=2\n"));
        QCOMPARE(store.ReadKey(), QStringLiteral("sk-neu"));
        // The environment still comes first.
        qputenv("OPENAI_API_KEY", "sk-umgebung");
        QCOMPARE(store.ReadKey(), QStringLiteral("sk-umgebung"));
    }
};

QTEST_GUILESS_MAIN(TestKeyring)
#include "tst_keyring.moc"
