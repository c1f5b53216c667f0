// Memory of one large answer of the speech endpoint, fetched from the local
// test server: how much the process's peak grows per byte of the answer.
// One copy of the answer (reserved from its announced length) gives about
// 1.0; a second copy, or growing it without the length, gives 2 or more.
#include "TtsTestServer.h"
#include "speech/SpeechRequest.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

TtsTestServer* server = nullptr;

qint64 peakBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

SpeechRequest::Options options(const QString& answer) {
    SpeechRequest::Options o;
    o.baseUrl = server->baseUrl(answer);
    o.caBundle = TtsTestServer::caFile();
    return o;
}

// The peak only ever grows: each size runs once, smallest first, and the
// growth is measured over a small warm-up request.
void BM_PeakPerAnswerByte(benchmark::State& state) {
    const int mib = int(state.range(0));
    QByteArray mp3;
    const QString text = QStringLiteral("Hallo");
    const QString voice = QStringLiteral("onyx");
    const double speed = 1.0;
    const QString key = QStringLiteral("sk-bench");
    SpeechRequest::Fetch(text, voice, speed, key, mp3, options(QStringLiteral("mp3")));
    mp3 = QByteArray();
    for (auto _ : state) {
        const qint64 before = peakBytes();
        const SynthesisOutcome outcome = SpeechRequest::Fetch(
            text, voice, speed, key, mp3, options(QStringLiteral("big%1").arg(mib)));
        const qint64 after = peakBytes();
        if (!outcome.ok() || mp3.size() != qint64(mib) << 20) {
            state.SkipWithError("the answer did not arrive");
            break;
        }
        state.counters["answer_MiB"] = mib;
        state.counters["peak_growth_per_answer_byte"] = double(after - before) / double(mp3.size());
        mp3 = QByteArray();
    }
}
BENCHMARK(BM_PeakPerAnswerByte)->Arg(48)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TtsTestServer s;
    if (!s.start())
        return 1;
    server = &s;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
