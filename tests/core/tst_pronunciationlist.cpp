#include "PlannedRun.h"
#include "TestFiles.h"
#include "TtsTestServer.h"
#include "speech/ConversionPlan.h"
#include "speech/OpenAiSpeechEngine.h"
#include "speech/PronunciationList.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using Entry = PronunciationList::Entry;

class TestPronunciationList : public QObject {
    Q_OBJECT

    static PronunciationList sample() {
        return PronunciationList({{QStringLiteral("z. B."), QStringLiteral("zum Beispiel")},
                                  {QStringLiteral("Dr."), QStringLiteral("Doktor")},
                                  {QStringLiteral("Dr. med."), QStringLiteral("Doktor medizin")},
                                  {QStringLiteral("Nguyen"), QStringLiteral("Nujen")},
                                  {QStringLiteral("usw."), QStringLiteral("und so weiter"), true},
                                  {QStringLiteral("C++"), QStringLiteral("C plus plus")},
                                  {QStringLiteral(".NET"), QStringLiteral("Dotnet")}});
    }

private slots:
    void apply_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("spoken");
        QTest::newRow("abbreviation with blank") << "Obst, z. B. Äpfel"
                                                 << "Obst, zum Beispiel Äpfel";
        QTest::newRow("longest match first") << "Dr. med. Weber und Dr. Lang"
                                             << "Doktor medizin Weber und Doktor Lang";
        QTest::newRow("whole words only") << "Nguyens Nguyen-Straße ANguyen Nguyen."
                                          << "Nguyens Nujen-Straße ANguyen Nujen.";
        QTest::newRow("case-sensitive by default") << "dr. nguyen"
                                                   << "dr. nguyen";
        QTest::newRow("entry that ignores case") << "USW. und usw."
                                                 << "und so weiter und "
                                                    "und so weiter";
        QTest::newRow("form ending in a non-letter") << "C++Code und C++ hier"
                                                     << "C plus plusCode und C plus plus hier";
        // A form ending in a non-letter still begins with a letter: not
        // inside a longer word. One beginning with a non-letter still ends
        // with a letter: not at the start of a longer word.
        QTest::newRow("form ending in a non-letter, inside a word") << "PhDr. Lang, Dr. Weber"
                                                                    << "PhDr. Lang, Doktor Weber";
        QTest::newRow("form starting with a non-letter, as a word")
            << ".NET, mit .NET und (.NET)"
            << "Dotnet, mit Dotnet und (Dotnet)";
        QTest::newRow("form starting with a non-letter, at the start of a word")
            << ".NETZ und .NET8 und .NET_x"
            << ".NETZ und .NET8 und .NET_x";
        // Letters beyond ASCII are letters of the word too.
        QTest::newRow("whole words only, umlauts and ß around")
            << "ÄNguyen Nguyenß ÖDr. .NETÜ Nguyen"
            << "ÄNguyen Nguyenß ÖDr. .NETÜ Nujen";
        QTest::newRow("whole words only, letters outside the BMP around")
            << "\U0001D504Nguyen Nguyen\U0001D505 \U0001D504Dr. .NET\U0001D505 Nguyen"
            << "\U0001D504Nguyen Nguyen\U0001D505 \U0001D504Dr. .NET\U0001D505 Nujen";
        QTest::newRow("replacements are not searched again") << "Dr."
                                                             << "Doktor";
        QTest::newRow("nothing to do") << ""
                                       << "";
    }

    void apply() {
        QFETCH(QString, text);
        QFETCH(QString, spoken);
        QCOMPARE(sample().Apply(text), spoken);
    }

    void fileRoundTripAndVersion() {
        QTemporaryDir dir;
        const QString path = PronunciationList::PathFor(dir.filePath("sub/pref.ini"));
        QCOMPARE(path, dir.filePath("sub/aussprache.tsv"));
        QCOMPARE(PronunciationList::Load(path).Entries().size(), 0); // no file yet

        const PronunciationList list = sample();
        int code = -1;
        QVERIFY(list.Save(path, &code)); // creates the folder too
        QCOMPARE(code, 0);
        const PronunciationList read = PronunciationList::Load(path);
        QCOMPARE(read.Entries(), list.Entries());
        QCOMPARE(read.Version(), list.Version());
        QVERIFY(!list.Version().isEmpty());
        QVERIFY(PronunciationList().Version().isEmpty());
        PronunciationList changed({{QStringLiteral("z. B."), QStringLiteral("zum Beispiel!")}});
        QVERIFY(changed.Version() != list.Version());

        // Comments, blank lines, CR LF, lines without a tab: skipped.
        QVERIFY(writeFile(path,
                          "# comment\r\n\r\nkein Tab\r\nStr.\tStraße\r\n\tleer\nca.\tzirka\tI\n"));
        const PronunciationList hand = PronunciationList::Load(path);
        QCOMPARE(hand.Entries(),
                 (QList<Entry>{{QStringLiteral("Str."), QStringLiteral("Straße"), false},
                               {QStringLiteral("ca."), QStringLiteral("zirka"), true}}));

        // A field with a tab would not read back.
        int refused = 0;
        QVERIFY(!PronunciationList({{QStringLiteral("a\tb"), QStringLiteral("x")}})
                     .Save(path, &refused));
        QCOMPARE(refused, EINVAL);
        QCOMPARE(PronunciationList::Load(path).Entries(), hand.Entries());
    }

    // An entry the file cannot hold is refused, and the list on disk stays
    // as it was; one it can hold reads back as it was saved.
    void entriesTheFileCannotHoldAreRefused_data() {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<bool>("saved");
        QTest::newRow("tab in the written form") << "a\tb"
                                                 << "x" << false;
        QTest::newRow("tab in the spoken form") << "a"
                                                << "x\ty" << false;
        QTest::newRow("line break") << "a"
                                    << "x\ny" << false;
        QTest::newRow("carriage return") << "a\r"
                                         << "x" << false;
        // It would read back as a comment: the entry would be lost.
        QTest::newRow("written form starting with #") << "#1"
                                                      << "Nummer eins" << false;
        QTest::newRow("# alone") << "#"
                                 << "Raute" << false;
        QTest::newRow("# inside") << "C#"
                                  << "C sharp" << true;
        QTest::newRow("# after a blank") << " #1"
                                         << "Nummer eins" << true;
        QTest::newRow("# in the spoken form") << "Nr. 1"
                                              << "#1" << true;
    }

    void entriesTheFileCannotHoldAreRefused() {
        QFETCH(QString, written);
        QFETCH(QString, spoken);
        QFETCH(bool, saved);
        QTemporaryDir dir;
        const QString path = dir.filePath("aussprache.tsv");
        QVERIFY(sample().Save(path));
        const PronunciationList list(
            {{QStringLiteral("z. B."), QStringLiteral("zum Beispiel")}, {written, spoken}});
        int code = -1;
        QCOMPARE(list.Save(path, &code), saved);
        QCOMPARE(code, saved ? 0 : EINVAL);
        QCOMPARE(PronunciationList::Load(path).Entries(),
                 saved ? list.Entries() : sample().Entries());
    }

    void aLinkAtTheListsNameIsReplacedNotWrittenThrough() {
        QTemporaryDir dir;
        const QString elsewhere = dir.filePath("wichtig.txt");
        QVERIFY(writeFile(elsewhere, "bleibt"));
        const QString path = PronunciationList::PathFor(dir.filePath("pref.ini"));
        QVERIFY(QFile::link(elsewhere, path));
        QVERIFY(sample().Save(path));
        QCOMPARE(readFile(elsewhere), QByteArray("bleibt"));
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(PronunciationList::Load(path).Entries(), sample().Entries());
    }

    // The engine gets the parts with the list applied; the parts are cut
    // from the text as written.
    void theEngineHearsTheListAfterTheSplit() {
        TtsTestServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QTemporaryDir dir;
        OpenAiSpeechEngine::Options options = server.engineOptions(QStringLiteral("mp3"));
        options.partLimit = 100;
        const OpenAiSpeechEngine engine(options);
        SynthesisSettings settings;
        settings.pronunciations = sample();
        QString text;
        for (int i = 0; i < 6; ++i)
            text += QStringLiteral("Dr. Nguyen kam z. B. spät. ");
        const QStringList parts = ConversionPlan::WrittenParts(text, 100);
        QVERIFY(parts.size() > 1);

        ConversionJob job;
        job.section = 0;
        job.text = text;
        job.voice = QStringLiteral("nova");
        job.speed = 1.0;
        job.path = dir.filePath("a.mp3");
        const auto result = PlannedRun::Section(job, engine, settings);
        QVERIFY(result.outcome.ok());
        const auto requests = server.requests();
        QCOMPARE(requests.size(), parts.size());
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const QString input =
                QJsonDocument::fromJson(requests[i].body).object()["input"].toString();
            QCOMPARE(input, sample().Apply(parts[i]));
            QVERIFY(!input.contains(QStringLiteral("Dr.")));
        }
    }
};

QTEST_GUILESS_MAIN(TestPronunciationList)
#include "tst_pronunciationlist.moc"
