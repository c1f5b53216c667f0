// 40,000 characters through the Realtime stand-in, which answers at about
// twenty times real time (a German reader's pace of 14 characters a second)
// and paraphrases one reading in ten: wall time of the run with four
// sessions at once, sessions opened, parts read again.
#include "FakeRealtimeService.h"
#include "speech/CancelToken.h"
#include "speech/ConversionRun.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <benchmark/benchmark.h>

namespace {

// Ten sections of 4,000 characters in paragraphs.
std::vector<ConversionJob> sections(const QTemporaryDir& dir) {
    const QString sentence = QStringLiteral("Über die Brücke gingen fünf Mädchen und äußerten "
                                            "sich zur Größe des Flusses. ");
    std::vector<ConversionJob> jobs;
    for (int i = 0; i < 10; ++i) {
        QString text;
        while (text.size() < 4000) {
            text += sentence;
            if (text.size() % 500 < sentence.size())
                text += u'\n';
        }
        ConversionJob job;
        job.section = i;
        job.text = text;
        job.voice = QStringLiteral("nova");
        job.speed = QStringLiteral("1.00");
        job.title = QStringLiteral("Teil %1").arg(i + 1);
        job.path = dir.filePath(QStringLiteral("%1.mp3").arg(i + 1));
        jobs.push_back(job);
    }
    return jobs;
}

void BM_RealtimeFortyThousand(benchmark::State& state) {
    FakeRealtimeService service;
    if (!service.listen()) {
        state.SkipWithError("the stand-in does not listen");
        return;
    }
    service.secondsPerCharacter = 1.0 / 14.0;
    service.realTimeFactor = double(state.range(1));
    service.paraphraseEvery = 10;
    QTemporaryDir dir;
    const auto jobs = sections(dir);
    qint64 characters = 0;
    for (const ConversionJob& job : jobs)
        characters += job.text.size();

    SynthesisSettings s;
    s.engine = SynthesisSettings::Engine::Realtime;
    s.apiKey = kFakeRealtimeKey;
    s.realtimeUrl = service.url();
    s.parallel = int(state.range(0));
    state.counters["pace"] = double(state.range(1));
    s.sectionCount = int(jobs.size());
    const CancelToken cancel;
    ConversionRun::Summary summary;
    for (auto _ : state) {
        // The stand-in answers on this thread while the run goes on.
        QFutureWatcher<ConversionRun::Summary> run;
        QEventLoop loop;
        QObject::connect(&run, &QFutureWatcher<ConversionRun::Summary>::finished, &loop,
                         &QEventLoop::quit);
        run.setFuture(
            QtConcurrent::run([&] { return ConversionRun::Execute(jobs, s, {}, cancel); }));
        if (!run.isFinished())
            loop.exec();
        summary = run.result();
        if (summary.converted != int(jobs.size()))
            state.SkipWithError("a section failed");
    }
    state.counters["chars"] = double(characters);
    state.counters["sessions"] = service.connections;
    state.counters["most_at_once"] = service.maxConcurrent;
    state.counters["rereadings"] = summary.rereadings;
    state.counters["audio_s"] = double(characters) * service.secondsPerCharacter;
    state.counters["rejected"] = double(service.rejected.size());
}
// Four sessions at twenty times real time; the same at a pace no service
// reaches shows what the program itself costs.
BENCHMARK(BM_RealtimeFortyThousand)
    ->Args({4, 20})
    ->Args({4, 1000})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
