// 40,000 characters through the Realtime stand-in, which answers at about
// twenty times real time (a German reader's pace of 14 characters a second),
// paraphrases one reading in ten and, like gpt-realtime-2.1-mini, spends
// reasoning tokens before it speaks: wall time of the run with four
// sessions at once, sessions opened, parts read again, sections converted
// and reasoning tokens spent.
#include "FakeRealtimeService.h"
#include "PlannedRun.h"
#include "speech/CancelToken.h"
#include "speech/ConversionRun.h"
#include "speech/RealtimeEngine.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <benchmark/benchmark.h>

namespace {

// Sections of about length characters in paragraphs, count of them.
std::vector<ConversionJob> sections(const QTemporaryDir& dir, int count, int length) {
    const QString sentence = QStringLiteral("Über die Brücke gingen fünf Mädchen und äußerten "
                                            "sich zur Größe des Flusses. ");
    std::vector<ConversionJob> jobs;
    for (int i = 0; i < count; ++i) {
        QString text;
        while (text.size() < length) {
            text += sentence;
            if (text.size() % 500 < sentence.size())
                text += u'\n';
        }
        ConversionJob job;
        job.section = i;
        job.text = text;
        job.voice = QStringLiteral("nova");
        job.speed = 1.0;
        job.title = QStringLiteral("Teil %1").arg(i + 1);
        job.path = dir.filePath(QStringLiteral("%1.mp3").arg(i + 1));
        jobs.push_back(job);
    }
    return jobs;
}

// Args: sessions at once, pace (multiple of real time), section length;
// 40,000 characters in all (forty sections of 100 characters are 4,000:
// short sections such as chapter openings, where thinking weighs most).
void BM_Realtime(benchmark::State& state) {
    FakeRealtimeService service;
    if (!service.listen()) {
        state.SkipWithError("the stand-in does not listen");
        return;
    }
    service.secondsPerCharacter = 1.0 / 14.0;
    service.realTimeFactor = double(state.range(1));
    service.paraphraseEvery = 10;
    QTemporaryDir dir;
    const int length = int(state.range(2));
    std::vector<ConversionJob> jobs = sections(dir, length >= 1000 ? 40000 / length : 40, length);
    qint64 characters = 0;
    for (const ConversionJob& job : jobs)
        characters += job.text.size();

    RealtimeEngine::Options options;
    options.apiKey = kFakeRealtimeKey;
    options.baseUrl = service.url();
    const RealtimeEngine engine(options);
    SynthesisSettings s;
    s.parallel = int(state.range(0));
    state.counters["pace"] = double(state.range(1));
    s.sectionCount = int(jobs.size());
    jobs = PlannedRun::Cut(jobs, engine, s);
    const CancelToken cancel;
    ConversionRun::Summary summary;
    for (auto _ : state) {
        // The stand-in answers on this thread while the run goes on.
        QFutureWatcher<ConversionRun::Summary> run;
        QEventLoop loop;
        QObject::connect(&run, &QFutureWatcher<ConversionRun::Summary>::finished, &loop,
                         &QEventLoop::quit);
        run.setFuture(
            QtConcurrent::run([&] { return ConversionRun::Execute(jobs, engine, s, {}, cancel); }));
        if (!run.isFinished())
            loop.exec();
        summary = run.result();
    }
    // Sections that failed are counted, not hidden: a run whose budget
    // does not hold the model's thinking shows here.
    state.counters["converted"] = summary.converted;
    state.counters["failed"] = double(summary.failed.size());
    state.counters["responses"] = service.responses;
    double reasoning = 0;
    for (const QJsonObject& usage : service.usages)
        reasoning += usage.value(QLatin1String("output_token_details"))
                         .toObject()
                         .value(QLatin1String("reasoning_tokens"))
                         .toDouble();
    state.counters["reasoning_tokens"] = reasoning;
    state.counters["chars"] = double(characters);
    state.counters["sessions"] = service.connections;
    state.counters["most_at_once"] = service.maxConcurrent;
    state.counters["rereadings"] = summary.rereadings;
    state.counters["audio_s"] = double(characters) * service.secondsPerCharacter;
    state.counters["rejected"] = double(service.rejected.size());
}
// Four sessions at twenty times real time; the same at a pace no service
// reaches shows what the program itself costs; then short sections.
BENCHMARK(BM_Realtime)
    ->Args({4, 20, 4000})
    ->Args({4, 1000, 4000})
    ->Args({4, 20, 100})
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
