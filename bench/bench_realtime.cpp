// 40,000 characters through the Realtime stand-in, which answers at about
// twenty times real time (a German reader's pace of 14 characters a second),
// paraphrases one reading in ten and, like gpt-realtime-2.1-mini, spends
// reasoning tokens before it speaks: wall time of the run with four
// sessions at once, sessions opened, parts read again, sections converted
// and reasoning tokens spent, and the CPU time the program itself spends
// per hour of audio (the process's minus the stand-in's thread's).
#include "FakeRealtimeService.h"
#include "PlannedRun.h"
#include "TestPaths.h"
#include "speech/CancelToken.h"
#include "speech/ConversionRun.h"
#include "speech/RealtimeEngine.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <ctime>

namespace {

// CPU seconds of the whole process so far.
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of the calling thread so far: here the stand-in's.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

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

// The system's CA bundle with the test CA added, as a user's SSL_CERT_FILE
// would name it: as many certificates to read as in real use.
QString largeBundle(const QTemporaryDir& dir) {
    QFile system(QStringLiteral("/etc/ssl/certs/ca-certificates.crt"));
    QFile test(testDataPath(QStringLiteral("tls/ca.pem")));
    QFile bundle(dir.filePath(QStringLiteral("bundle.pem")));
    if (!system.open(QIODevice::ReadOnly) || !test.open(QIODevice::ReadOnly) ||
        !bundle.open(QIODevice::WriteOnly))
        return test.fileName();
    bundle.write(system.readAll() + '\n' + test.readAll());
    return bundle.fileName();
}

// Args: sessions at once, pace (multiple of real time), section length,
// sections, and 1 for wss (the stand-in with the test CA's certificate).
void BM_Realtime(benchmark::State& state) {
    const bool secure = state.range(4) != 0;
    FakeRealtimeService service(secure ? QWebSocketServer::SecureMode
                                       : QWebSocketServer::NonSecureMode);
    const bool listening = secure ? service.listen(testDataPath(QStringLiteral("tls/server.pem")),
                                                   testDataPath(QStringLiteral("tls/server.key")))
                                  : service.listen();
    if (!listening) {
        state.SkipWithError("the stand-in does not listen");
        return;
    }
    service.secondsPerCharacter = 1.0 / 14.0;
    service.realTimeFactor = double(state.range(1));
    service.paraphraseEvery = 10;
    QTemporaryDir dir;
    const int length = int(state.range(2));
    std::vector<ConversionJob> jobs = sections(dir, int(state.range(3)), length);
    qint64 characters = 0;
    for (const ConversionJob& job : jobs)
        characters += job.text.size();

    RealtimeEngine::Options options;
    options.apiKey = kFakeRealtimeKey;
    options.baseUrl = service.url();
    // As where SSL_CERT_FILE names a bundle, which the program then trusts
    // instead of the system store.
    options.caBundle = largeBundle(dir);
    const RealtimeEngine engine(options);
    SynthesisSettings s;
    s.parallel = int(state.range(0));
    state.counters["pace"] = double(state.range(1));
    s.sectionCount = int(jobs.size());
    jobs = PlannedRun::Cut(jobs, engine, s);
    const CancelToken cancel;
    ConversionRun::Summary summary;
    double programCpu = 0;
    for (auto _ : state) {
        const double processBefore = processCpuSeconds();
        const double serviceBefore = threadCpuSeconds();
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
        programCpu += (processCpuSeconds() - processBefore) - (threadCpuSeconds() - serviceBefore);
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
    state.counters["cpu_s_per_audio_h"] = programCpu / double(state.iterations()) * 3600.0 /
                                          (double(characters) * service.secondsPerCharacter);
    state.counters["rejected"] = double(service.rejected.size());
}
// Four sessions at twenty times real time over 40,000 characters; the
// same at a pace no service reaches shows what the program itself costs,
// as does a book of forty sections (100,000 characters), over ws and over
// wss; then forty short sections such as chapter openings (4,000
// characters), where thinking weighs most.
BENCHMARK(BM_Realtime)
    ->Args({4, 20, 4000, 10, 0})
    ->Args({4, 1000, 4000, 10, 0})
    ->Args({4, 1000, 2500, 40, 0})
    ->Args({4, 1000, 2500, 40, 1})
    ->Args({4, 20, 100, 40, 0})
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
