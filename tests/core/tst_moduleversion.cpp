#include "app/CModuleVersion.h"

#include <QTest>

class TestModuleVersion : public QObject {
    Q_OBJECT
private slots:
    void readsCompiledVersionAndFolder() {
        CModuleVersion version;
        QVERIFY(version.Read(QStringLiteral("/opt/sprechwerk/bin/sprechwerk")));
        QCOMPARE(version.m_modulePath, QStringLiteral("/opt/sprechwerk/bin/sprechwerk"));
        QCOMPARE(version.m_moduleFolder, QStringLiteral("/opt/sprechwerk/bin/"));
        QCOMPARE(version.m_fileVersion, QStringLiteral("Version: 1.0.0.1\n"));
        QCOMPARE(version.m_productVersion, QStringLiteral("Version: 1.0.0.2\n"));
    }

    void pathWithoutFolder() {
        CModuleVersion version;
        QVERIFY(version.Read(QStringLiteral("sprechwerk")));
        QCOMPARE(version.m_moduleFolder, QString());
    }
};

QTEST_GUILESS_MAIN(TestModuleVersion)
#include "tst_moduleversion.moc"
