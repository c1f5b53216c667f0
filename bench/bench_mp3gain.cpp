// Changing the loudness of MP3 audio without decoding it (Mp3Gain): the CPU
// it takes per hour of audio (goal: well under 2 s), for the program's own
// streams (24 kHz mono at 64 kbit/s, as the local and Realtime engines'
// sound is encoded) and for 44.1 kHz joint stereo at 128 kbit/s; and the
// CPU of building an hour of sections from cached parts as a run would:
// each part of some 40 s (a Realtime part of 600 characters) gained by its
// own steps, then the parts joined (Mp3Join), with no decoding and no
// second encoding. The counter cpu_s_per_audio_hour gives the CPU seconds
// per hour of audio.
//
//   bench_mp3gain [benchmark flags]
#include "speech/LameEncoder.h"
#include "speech/Mp3Gain.h"
#include "speech/Mp3Join.h"

#include <benchmark/benchmark.h>

#include <QList>

#include <cmath>
#include <ctime>
#include <vector>

namespace {

// seconds of something like a voice: harmonics gliding in syllables.
QByteArray voiceMp3(int rate, int channels, int kbps, double seconds) {
    std::vector<int16_t> pcm;
    double phase = 0;
    for (size_t i = 0, frames = size_t(rate * seconds); i < frames; ++i) {
        const double t = double(i) / rate;
        phase += 2 * M_PI * (140 + 40 * std::sin(2 * M_PI * 0.7 * t)) / rate;
        double v = 0;
        for (int h = 1; h <= 12; ++h)
            v += std::sin(h * phase) / h;
        v *= 0.25 * (0.5 + 0.5 * std::sin(2 * M_PI * 4 * t));
        for (int c = 0; c < channels; ++c)
            pcm.push_back(int16_t(std::lround(v * 16000)));
    }
    return LameEncoder::EncodeInterleaved(pcm.data(), pcm.size() / size_t(channels), channels, rate,
                                          kbps);
}

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// An hour of audio: a minute of it joined sixty times.
QByteArray hourOf(int rate, int channels, int kbps) {
    const QByteArray minute = voiceMp3(rate, channels, kbps, 60.0);
    return Mp3Join::Join(QList<QByteArray>(60, minute));
}

void gainAnHour(benchmark::State& state) {
    const int rate = int(state.range(0));
    const int channels = rate == 24000 ? 1 : 2;
    QByteArray hour = hourOf(rate, channels, rate == 24000 ? 64 : 128);
    const double audioHours = double(Mp3Join::DurationMs(hour)) / 3.6e6;
    int steps = 2;
    double cpu = 0;
    for (auto _ : state) {
        const double start = cpuSeconds();
        const auto result = Mp3Gain::Apply(hour, steps);
        cpu += cpuSeconds() - start;
        benchmark::DoNotOptimize(result);
        steps = -steps; // up and down again, never clamped
    }
    state.counters["cpu_s_per_audio_hour"] = cpu / double(state.iterations()) / audioHours;
    state.counters["MB"] = double(hour.size()) / 1e6;
    state.SetBytesProcessed(state.iterations() * hour.size());
}

// An hour of 40-second parts (as the cache hands them over), each gained
// by its own steps and all joined into one section file.
void sectionFromCachedParts(benchmark::State& state) {
    const QByteArray part = voiceMp3(24000, 1, 64, 40.0);
    const int count = 90; // an hour
    const double audioHours = double(Mp3Join::DurationMs(part)) * count / 3.6e6;
    double cpu = 0;
    qsizetype bytes = 0;
    for (auto _ : state) {
        const double start = cpuSeconds();
        QList<QByteArray> parts(count, part);
        for (int i = 0; i < count; ++i)
            Mp3Gain::Apply(parts[i], i % 5 - 2);
        const QByteArray section = Mp3Join::Join(parts);
        cpu += cpuSeconds() - start;
        bytes = section.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["cpu_s_per_audio_hour"] = cpu / double(state.iterations()) / audioHours;
    state.counters["MB"] = double(bytes) / 1e6;
}

} // namespace

BENCHMARK(gainAnHour)->Arg(24000)->Arg(44100)->ArgName("rate")->Unit(benchmark::kMillisecond);
BENCHMARK(sectionFromCachedParts)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
