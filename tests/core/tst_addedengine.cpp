// An engine added to the engine table with one line is an engine like the
// program's own: the table lists it with its voices, pref.ini and --engine
// choose it, its factory reads its own pref.ini keys, the batch converts
// with it, and the files' fingerprints name it.
#include "BatchOutcome.h"
#include "FakeSpeechEngine.h"
#include "Markup.h"
#include "Mpg123Probe.h"
#include "TestFiles.h"
#include "app/CommandLine.h"
#include "files/DocumentFile.h"
#include "files/PandocAst.h"
#include "files/RtfWriter.h"
#include "speech/ConversionFlow.h"
#include "speech/EspeakEngine.h"
#include "speech/SectionFingerprint.h"
#include "speech/SpeechEngine.h"
#include "speech/SynthesisConfig.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

class TestAddedEngine : public QObject {
    Q_OBJECT

    QTemporaryDir config;
    std::unique_ptr<QTemporaryDir> dir;

    QString pref() const { return config.filePath(QStringLiteral("sprechwerk/pref.ini")); }

private slots:
    void initTestCase() {
        // All it takes.
        SpeechEngine::Register(FakeSpeechEngine::Describe());
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    }

    void init() {
        dir = std::make_unique<QTemporaryDir>();
        FakeSpeechEngine::Shared().Reset();
    }

    void cleanup() { QFile::remove(pref()); }

    // Listed after the program's engines, found by its key, its voices
    // offered and known; the engine without a key stays the first that
    // needs none.
    void theTableListsIt() {
        const QList<SpeechEngine::Description> all = SpeechEngine::All();
        QCOMPARE(all.constLast().key, FakeSpeechEngine::kKey);
        QCOMPARE(SpeechEngine::Find(QStringLiteral(" FAKE "))->name, QStringLiteral("Teststimme"));
        QString parsed;
        QVERIFY(SynthesisConfig::ParseEngine(QStringLiteral("Fake"), parsed));
        QCOMPARE(parsed, FakeSpeechEngine::kKey);
        QCOMPARE(SpeechEngine::KeyList(QStringLiteral("oder")),
                 QStringLiteral("openai, realtime, local oder fake"));
        const QStringList own{QStringLiteral("anna"), QStringLiteral("bert"),
                              QStringLiteral("carla")};
        const QStringList offered = SpeechEngine::OfferedVoices();
        QCOMPARE(offered.mid(offered.size() - 3), own);
        QVERIFY(offered.contains(QStringLiteral("nova")));
        for (const QString& voice : own)
            QVERIFY(SpeechEngine::KnownVoices().contains(voice));
        QCOMPARE(PandocAst::VoiceNamed(QStringLiteral(" Bert "), SpeechEngine::KnownVoices()),
                 QStringLiteral("bert"));
        QCOMPARE(SpeechEngine::Keyless().key, EspeakEngine::kKey);
    }

    // Chosen in pref.ini it speaks without a key, since it needs none; the
    // plan carries it, made by its factory with its own pref.ini key.
    void chosenInPrefIniItMakesTheRunsEngine() {
        QVERIFY(writeFile(pref(), "[Settings]\nENGINE=fake\nFAKE-PART-LIMIT=120\n"));
        QCOMPARE(SynthesisConfig::ActiveEngine(pref(), QString()), FakeSpeechEngine::kKey);
        ConversionFlow::Request request;
        request.scope = ConversionFlow::Scope::WholeText;
        const QString text = QStringLiteral("Ein Satz, der sich gut vorlesen lässt. ").repeated(10);
        const ConversionFlow::Plan plan = ConversionFlow::Prepare(
            {text, {}, dir->path() + u'/', QStringLiteral("Ganz")}, request, {pref(), {}, {}});
        QCOMPARE(plan.engine->Info().key, FakeSpeechEngine::kKey);
        QCOMPARE(plan.engine->PartLimit(), 120);
        QCOMPARE(plan.jobs.size(), size_t(1));
        QVERIFY(plan.jobs.front().writtenParts.size() >= 4);
        for (const QString& part : plan.jobs.front().writtenParts)
            QVERIFY(part.size() <= 120);
        // It costs nothing: nothing to announce.
        QVERIFY(plan.Announcement().isEmpty());
    }

    // What made a file names the engine, its model and its part limit.
    void theFingerprintNamesIt() {
        QVERIFY(writeFile(pref(), "[Settings]\nFAKE-PART-LIMIT=300\n"));
        const std::shared_ptr<const SpeechEngine> engine = SpeechEngine::Create(
            FakeSpeechEngine::kKey, SynthesisConfig::Source(pref(), QString(), QString()));
        ConversionJob job;
        job.text = QStringLiteral("Guten Tag.");
        job.voice = QStringLiteral("carla");
        job.speed = 1.25;
        QVERIFY2(SectionFingerprint::Of(job, SynthesisSettings(), *engine)
                     .startsWith(QStringLiteral(
                         "2;engine=fake;model=fake-1;voice=carla;speed=1.25;parts=300;text=")),
                 qPrintable(SectionFingerprint::Of(job, SynthesisSettings(), *engine)));
    }

    // --engine fake: the batch converts with it, the files name it, and a
    // run that leaves current files out sends nothing again. A name no
    // engine has is refused with the table's keys.
    void theBatchConvertsWithIt() {
        const QString document = dir->filePath(QStringLiteral("Buch.rtf"));
        QVERIFY(DocumentFile::Write(
            document, RtfWriter::write(markup("**Eins** _bert_ Guten Tag.\n**Zwei** Bis bald.")),
            {1.0, 1.5}));
        const BatchOutcome outcome = BatchOutcome::Of({"--convert", document, "--engine", "fake"});
        QCOMPARE(outcome.code, 0);
        QVERIFY2(outcome.err.isEmpty(), outcome.err.constData());
        QVERIFY2(outcome.out.contains("Fertig: 2 umgewandelt"), outcome.out.constData());
        // Spoken as the document asks, in whatever order the requests went.
        QList<FakeSpeechEngine::Request> heard = FakeSpeechEngine::Shared().Requests();
        std::sort(heard.begin(), heard.end(),
                  [](const auto& a, const auto& b) { return a.text > b.text; });
        QCOMPARE(heard.size(), 2);
        QCOMPARE(heard[0].text, QStringLiteral("Guten Tag."));
        QCOMPARE(heard[0].voice, QStringLiteral("bert"));
        QCOMPARE(heard[1].text, QStringLiteral("Bis bald."));
        QCOMPARE(heard[1].speed, 1.5);

        const QString first = dir->filePath(QStringLiteral("Buch[1]_Eins.mp3"));
        QVERIFY(SectionFingerprint::Read(first).startsWith(
            QStringLiteral("2;engine=fake;model=fake-1;voice=bert;speed=1.00;parts=0;")));
        const Mpg123Probe probe = Mpg123Probe::Run(readFile(first));
        QVERIFY(probe.ok());
        QCOMPARE(probe.artist, QStringLiteral("Teststimme, bert"));

        FakeSpeechEngine::Shared().Reset();
        const BatchOutcome again =
            BatchOutcome::Of({"--convert", document, "--engine", "fake", "--changed"});
        QCOMPARE(again.code, 0);
        QVERIFY2(again.out.contains("0 umgewandelt, 2 unverändert"), again.out.constData());
        QVERIFY(FakeSpeechEngine::Shared().Requests().isEmpty());

        const BatchOutcome unknown = BatchOutcome::Of({"--convert", document, "--engine", "nix"});
        QVERIFY(unknown.code != 0);
        QVERIFY2(unknown.err.contains("local, fake"), unknown.err.constData());
    }

    // The help lists the engines of the table, this one too.
    void theHelpNamesIt() {
        QVERIFY2(CommandLine::usage().contains(QStringLiteral("local oder fake")),
                 qPrintable(CommandLine::usage()));
    }
};

QTEST_GUILESS_MAIN(TestAddedEngine)
#include "tst_addedengine.moc"
