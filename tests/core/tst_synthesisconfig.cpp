#include "TestFiles.h"
#include "speech/OpenAiSpeechEngine.h"
#include "speech/RealtimeEngine.h"
#include "speech/SpeechEngine.h"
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
        const SynthesisSettings s = SynthesisConfig::Load(pref);
        // The engines' own keys, as their factories read them.
        const EngineSource source =
            SynthesisConfig::Source(pref, QStringLiteral("sk-test"), QString());
        const QHash<QString, int> read{
            {QStringLiteral("PARALLEL"), s.parallel},
            {QStringLiteral("REREADS"), s.rereads},
            {QStringLiteral("PART-LIMIT"),
             SpeechEngine::Create(OpenAiSpeechEngine::kKey, source)->PartLimit()},
            {QStringLiteral("REALTIME-PART-LIMIT"),
             SpeechEngine::Create(RealtimeEngine::kKey, source)->PartLimit()}};
        QCOMPARE(read.value(key, -1), used);
    }

    // An engine is named by its key or one of its German names in any
    // case, with blanks around it as a command line or a hand-edited
    // pref.ini may have them.
    void enginesAreFoundByTheirKey_data() {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("engine"); // empty: none
        QTest::newRow("key") << QStringLiteral("realtime") << QStringLiteral("realtime");
        QTest::newRow("blanks and case")
            << QStringLiteral(" Realtime\t") << QStringLiteral("realtime");
        QTest::newRow("upper case") << QStringLiteral("LOCAL") << QStringLiteral("local");
        QTest::newRow("german name") << QStringLiteral("lokal") << QStringLiteral("local");
        QTest::newRow("german name, case")
            << QStringLiteral(" Offline ") << QStringLiteral("local");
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

    // The speech endpoint knows which of its models OpenAI shuts down, and
    // from which day: every snapshot of gpt-4o-mini-tts, but no other model
    // whose name only begins the same way.
    void theSpeechEndpointKnowsItsRetiredModels_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("today");
        QTest::addColumn<bool>("retired");
        QTest::newRow("tts-1 on the day") << "tts-1"
                                          << "2027-01-06" << true;
        QTest::newRow("tts-1 the day before") << "tts-1"
                                              << "2027-01-05" << false;
        QTest::newRow("tts-1-hd") << "tts-1-hd"
                                  << "2027-03-01" << true;
        QTest::newRow("case and blanks") << " TTS-1 "
                                         << "2027-03-01" << true;
        QTest::newRow("gpt-4o-mini-tts") << "gpt-4o-mini-tts"
                                         << "2027-03-01" << true;
        QTest::newRow("a dated snapshot") << "gpt-4o-mini-tts-2025-12-15"
                                          << "2027-03-01" << true;
        QTest::newRow("another model of the same stem") << "gpt-4o-mini-tts-hd"
                                                        << "2027-03-01" << false;
        QTest::newRow("a server's own model") << "kokoro"
                                              << "2027-03-01" << false;
        QTest::newRow("no day") << "tts-1"
                                << "" << false;
    }

    void theSpeechEndpointKnowsItsRetiredModels() {
        QFETCH(QString, model);
        QFETCH(QString, today);
        QFETCH(bool, retired);
        const SpeechEngine::Description openai = SpeechEngine::Describe(OpenAiSpeechEngine::kKey);
        QCOMPARE(openai.IsRetired(model, QDate::fromString(today, Qt::ISODate)), retired);
        // The other engines retire nothing.
        for (const SpeechEngine::Description& e : SpeechEngine::All())
            if (e.key != openai.key)
                QVERIFY(!e.IsRetired(model, QDate(2030, 1, 1)));
    }
};

QTEST_GUILESS_MAIN(TestSynthesisConfig)
#include "tst_synthesisconfig.moc"
