// Parallel requests and long sections against the local test server: wall
// time of a 12-section run one after another and four at once, with the
// server answering each request after a fixed delay, and a 40,000-character
// section split into parts.
#include "TtsTestServer.h"
#include "speech/CancelToken.h"
#include "speech/ConversionRun.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

TtsTestServer* server = nullptr;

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

SynthesisSettings settings(const QString& answer, int parallel) {
    SynthesisSettings s;
    s.apiKey = QStringLiteral("sk-bench");
    s.http.baseUrl = server->baseUrl(answer);
    s.http.caBundle = TtsTestServer::caFile();
    s.parallel = parallel;
    return s;
}

void BM_TwelveSections(benchmark::State& state) {
    QTemporaryDir dir;
    const auto jobs = sections(dir, 12, QStringLiteral("Ein kurzer Abschnitt."));
    const SynthesisSettings s = settings(QStringLiteral("delay1000"), int(state.range(0)));
    const CancelToken cancel;
    for (auto _ : state) {
        const auto summary = ConversionRun::Execute(jobs, s, {}, cancel);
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
    const auto jobs = sections(dir, 1, text);
    const SynthesisSettings s = settings(QStringLiteral("mp3"), 4);
    const CancelToken cancel;
    int requests = 0;
    for (auto _ : state)
        requests = ConversionRun::Execute(jobs, s, {}, cancel).requests;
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
