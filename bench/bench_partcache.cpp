// A section built from cached parts as a run builds it (SectionSynthesis
// with every part in the part cache): each entry read and checked, the
// parts joined, tagged and written — no request, no decoding, no second
// encoding. Parts of 40 s of 24 kHz mono at 64 kbit/s with their sound,
// as Realtime parts of 600 characters are kept; an hour of audio is 90 of
// them. The counter cpu_s_per_audio_hour gives the CPU seconds per hour of
// audio (goal: under 2 s).
//
//   bench_partcache [benchmark flags]
#include "FakeSpeechEngine.h"
#include "speech/CancelToken.h"
#include "speech/ConversionPlan.h"
#include "speech/LameEncoder.h"
#include "speech/PartCache.h"
#include "speech/SectionSynthesis.h"
#include "speech/SynthesisSettings.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cmath>
#include <ctime>
#include <vector>

namespace {

constexpr int kRate = 24000;
constexpr double kPartSeconds = 40.0;

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

PartCache::Part part() {
    PartCache::Part p;
    p.pcm.sampleRate = kRate;
    double phase = 0;
    for (size_t i = 0, n = size_t(kRate * kPartSeconds); i < n; ++i) {
        const double t = double(i) / kRate;
        phase += 2 * M_PI * (140 + 40 * std::sin(2 * M_PI * 0.7 * t)) / kRate;
        const double v = 0.25 * std::sin(phase) * (0.5 + 0.5 * std::sin(2 * M_PI * 4 * t));
        p.pcm.samples.push_back(int16_t(std::lround(v * 16000)));
    }
    p.mp3 = LameEncoder::Encode(p.pcm.samples.data(), p.pcm.samples.size(), kRate, 64);
    return p;
}

void sectionFromCachedParts(benchmark::State& state) {
    const int parts = int(state.range(0));
    QTemporaryDir dir;
    FakeSpeechEngine::Options options;
    options.partLimit = 600;
    const FakeSpeechEngine engine(options);
    SynthesisSettings settings;
    settings.documentName = QStringLiteral("Buch");

    ConversionJob job;
    job.section = 0;
    job.voice = QStringLiteral("anna");
    job.path = dir.filePath(QStringLiteral("Buch[1].mp3"));
    for (int k = 0; k < parts; ++k)
        job.writtenParts << QStringLiteral("Satz %1 eines langen Kapitels.").arg(k + 1);
    job.spokenParts = job.writtenParts;
    job.text = job.writtenParts.join(u' ');

    PartCache cache(dir.filePath(QStringLiteral("parts")), qint64(4) << 30);
    const PartCache::Part one = part();
    for (const QString& spoken : job.spokenParts)
        cache.Store(SectionSynthesis::PartKey(engine, job.voice, job.speed, spoken), one);

    const CancelToken cancel;
    double cpu = 0;
    for (auto _ : state) {
        const double before = cpuSeconds();
        const SectionSynthesis::Result result =
            SectionSynthesis::Run(job, engine, settings, {}, cancel, &cache);
        cpu += cpuSeconds() - before;
        if (!result.outcome.ok() || result.reused != parts || result.requests != 0)
            state.SkipWithError("the section was not built from the cache alone");
    }
    const double audioHours = parts * kPartSeconds / 3600.0;
    state.counters["cpu_s_per_audio_hour"] = cpu / double(state.iterations()) / audioHours;
}

} // namespace

BENCHMARK(sectionFromCachedParts)->Arg(90)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
