#include "TestFiles.h"
#include "speech/SynthesisConfig.h"

#include <QTemporaryDir>
#include <QTest>

// The numbers a run reads from pref.ini stay within what the program can
// use: a value beyond either end is the end itself, one that is no number
// the default.
class TestSynthesisConfig : public QObject {
    Q_OBJECT

private slots:
    void numbersStayInTheirRanges_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("stored"); // "-" writes no line
        QTest::addColumn<int>("used");

        const auto rows = [](const char* key, const QList<std::pair<const char*, int>>& values) {
            for (const auto& [stored, used] : values)
                QTest::addRow("%s=%s", key, stored)
                    << QString::fromLatin1(key) << QByteArray(stored) << used;
        };
        rows("PARALLEL", {{"-", 4},
                          {"0", 1},
                          {"1", 1},
                          {"16", 16},
                          {"17", 16},
                          {"-2", 1},
                          {" 8 ", 8},
                          {"vier", 4}});
        rows("REREADS", {{"-", 2}, {"-1", 0}, {"0", 0}, {"2", 2}, {"3", 2}});
        rows("PART-LIMIT",
             {{"-", 4096}, {"99", 100}, {"100", 100}, {"1000000", 1000000}, {"1000001", 1000000}});
        rows("REALTIME-PART-LIMIT",
             {{"-", 600}, {"99", 100}, {"100", 100}, {"4096", 4096}, {"4097", 4096}});
    }

    void numbersStayInTheirRanges() {
        QFETCH(QString, key);
        QFETCH(QByteArray, stored);
        QFETCH(int, used);
        QTemporaryDir dir;
        const QString pref = dir.filePath(QStringLiteral("pref.ini"));
        QVERIFY(writeFile(pref, stored == "-"
                                    ? QByteArray("[Settings]\n")
                                    : "[Settings]\n" + key.toLatin1() + '=' + stored + '\n'));
        const SynthesisSettings s =
            SynthesisConfig::Load(pref, QStringLiteral("sk-test"), QString());
        const QHash<QString, int> read{
            {QStringLiteral("PARALLEL"), s.parallel},
            {QStringLiteral("REREADS"), s.rereads},
            {QStringLiteral("PART-LIMIT"), s.partLimit},
            {QStringLiteral("REALTIME-PART-LIMIT"), s.realtimePartLimit}};
        QCOMPARE(read.value(key, -1), used);
    }

    // An engine is named by its key in any case, with blanks around it as
    // a command line or a hand-edited pref.ini may have them.
    void enginesAreFoundByTheirKey_data() {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("engine"); // empty: none
        QTest::newRow("key") << QStringLiteral("realtime") << QStringLiteral("realtime");
        QTest::newRow("blanks and case")
            << QStringLiteral(" Realtime\t") << QStringLiteral("realtime");
        QTest::newRow("upper case") << QStringLiteral("LOCAL") << QStringLiteral("local");
        QTest::newRow("unknown") << QStringLiteral("espeak") << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void enginesAreFoundByTheirKey() {
        QFETCH(QString, written);
        QFETCH(QString, engine);
        QString parsed = QStringLiteral("unchanged");
        QCOMPARE(SynthesisConfig::ParseEngine(written, parsed), !engine.isEmpty());
        QCOMPARE(parsed, engine.isEmpty() ? QStringLiteral("unchanged") : engine);
    }
};

QTEST_GUILESS_MAIN(TestSynthesisConfig)
#include "tst_synthesisconfig.moc"
