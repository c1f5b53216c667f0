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
};

QTEST_GUILESS_MAIN(TestSynthesisConfig)
#include "tst_synthesisconfig.moc"
