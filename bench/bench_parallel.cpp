// Parallel requests and long sections against the local test server: wall
// time of a 12-section run one after another and four at once, with the
// server answering each request after a fixed delay, and a 40,000-character
// section split into parts, with the CPU time the program spends per
// request while it trusts a bundle as large as the system's.
#include "PlannedRun.h"
#include "TtsTestServer.h"
#include "speech/CancelToken.h"
#include "speech/ConversionRun.h"
#include "speech/OpenAiSpeechEngine.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>

namespace {

TtsTestServer* server = nullptr;

// CPU seconds of the whole process so far (the server runs in a process
// of its own).
double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The system's CA bundle with the test CA added, as a user's SSL_CERT_FILE
// would name it: as many certificates to load as in real use.
QString largeBundle(const QTemporaryDir& dir) {
    QFile system(QStringLiteral("/etc/ssl/certs/ca-certificates.crt"));
    QFile test(TtsTestServer::caFile());
    QFile bundle(dir.filePath(QStringLiteral("bundle.pem")));
    if (!system.open(QIODevice::ReadOnly) || !test.open(QIODevice::ReadOnly) ||
        !bundle.open(QIODevice::WriteOnly))
        return TtsTestServer::caFile();
    bundle.write(system.readAll() + '\n' + test.readAll());
    return bundle.fileName();
}

std::vector<ConversionJob> sections(const QTemporaryDir& dir, int count, const QString& text) {
    std::vector<ConversionJob> jobs;
    for (int i = 0; i < count; ++i) {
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

SynthesisSettings settings(int parallel) {
    SynthesisSettings s;
    s.parallel = parallel;
    return s;
}

// The speech endpoint's engine, the server answering as answer says.
OpenAiSpeechEngine engine(const QString& answer) {
    OpenAiSpeechEngine::Options o = server->engineOptions(answer);
    o.apiKey = QStringLiteral("sk-bench");
    return OpenAiSpeechEngine(o);
}

void BM_TwelveSections(benchmark::State& state) {
    QTemporaryDir dir;
    const OpenAiSpeechEngine speech = engine(QStringLiteral("delay1000"));
    const SynthesisSettings s = settings(int(state.range(0)));
    const auto jobs =
        PlannedRun::Cut(sections(dir, 12, QStringLiteral("Ein kurzer Abschnitt.")), speech, s);
    const CancelToken cancel;
    for (auto _ : state) {
        const auto summary = ConversionRun::Execute(jobs, speech, s, {}, cancel);
        if (summary.converted != 12)
            state.SkipWithError("a request failed");
    }
    state.counters["parallel"] = double(state.range(0));
}
BENCHMARK(BM_TwelveSections)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_LongSection(benchmark::State& state) {
    QTemporaryDir dir;
    QString text;
    const QString sentence = QStringLiteral("Über die Brücke gingen fünf Mädchen. ");
    while (text.size() < 40000) {
        text += sentence;
        if (text.size() % 600 < sentence.size())
            text += u'\n';
    }
    OpenAiSpeechEngine::Options o = server->engineOptions(QStringLiteral("mp3"));
    o.apiKey = QStringLiteral("sk-bench");
    o.http.caBundle = largeBundle(dir);
    const OpenAiSpeechEngine speech(o);
    const SynthesisSettings s = settings(4);
    const auto jobs = PlannedRun::Cut(sections(dir, 1, text), speech, s);
    const CancelToken cancel;
    int requests = 0;
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state)
        requests = ConversionRun::Execute(jobs, speech, s, {}, cancel).requests;
    state.counters["cpu_ms_per_request"] = (processCpuSeconds() - cpuBefore) * 1000.0 /
                                           double(state.iterations()) / std::max(requests, 1);
    state.counters["requests"] = requests;
    state.counters["chars"] = double(text.size());
}
BENCHMARK(BM_LongSection)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TtsTestServer local;
    if (!local.start()) {
        fprintf(stderr, "test server: %s\n", qPrintable(local.errorString()));
        return 1;
    }
    server = &local;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
