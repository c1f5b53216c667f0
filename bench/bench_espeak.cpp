// The offline engine on one long section: how many seconds of speech
// espeak-ng produces per second of work (the real-time factor), and what the
// MP3 encoding of that speech costs on its own.
#include "speech/CancelToken.h"
#include "speech/EspeakEngine.h"
#include "speech/LameEncoder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr int kSectionChars = 5000;

// A German section of kSectionChars characters with umlauts, numbers,
// abbreviations and punctuation of every kind.
QString germanSection() {
    const QString sentences[] = {
        QStringLiteral("Über die Brücke gingen fünf Mädchen, größer als die Jungen, und "
                       "äußerten sich lebhaft. "),
        QStringLiteral("Am 3. Oktober 2025 fuhr der Zug um 8:15 Uhr von München nach "
                       "Hamburg ab. "),
        QStringLiteral("„Wer hätte das gedacht?“, fragte die Försterin und schloss das Tor. "),
        QStringLiteral("Die Straße war nass – es hatte die ganze Nacht geregnet; "
                       "trotzdem blieb niemand zu Hause. "),
        QStringLiteral("Dr. Schäfer erklärte z. B. die Wirkung des Öls auf die Übertragung "
                       "der Wärme. "),
    };
    QString text;
    for (int i = 0; text.size() < kSectionChars; ++i)
        text += sentences[i % 5];
    text.truncate(kSectionChars);
    return text;
}

const QString& section() {
    static const QString text = germanSection();
    return text;
}

// The section's speech, made once for the encoder benchmark.
struct Speech {
    std::vector<int16_t> pcm;
    int rate = 0;
};

const Speech& speech() {
    static const Speech s = [] {
        Speech out;
        EspeakEngine::SynthesizePcm(section(), 1.0, out.pcm, out.rate, nullptr);
        return out;
    }();
    return s;
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void setCounters(benchmark::State& state, double audioSeconds, double workSeconds) {
    state.counters["audio_s"] = audioSeconds / double(state.iterations());
    state.counters["realtime_factor"] = workSeconds > 0 ? audioSeconds / workSeconds : 0.0;
}

// espeak-ng alone: text to PCM.
void BM_EspeakSynthesis(benchmark::State& state) {
    double audio = 0.0;
    double work = 0.0;
    for (auto _ : state) {
        std::vector<int16_t> pcm;
        int rate = 0;
        const auto start = Clock::now();
        if (!EspeakEngine::SynthesizePcm(section(), 1.0, pcm, rate).ok()) {
            state.SkipWithError("espeak-ng failed");
            return;
        }
        work += secondsSince(start);
        audio += double(pcm.size()) / rate;
        benchmark::DoNotOptimize(pcm.data());
    }
    setCounters(state, audio, work);
}
BENCHMARK(BM_EspeakSynthesis)->Unit(benchmark::kMillisecond)->UseRealTime();

// LAME alone: the section's PCM to a 64 kbit/s MP3.
void BM_LameEncode(benchmark::State& state) {
    const Speech& s = speech();
    if (s.pcm.empty()) {
        state.SkipWithError("espeak-ng failed");
        return;
    }
    const double seconds = double(s.pcm.size()) / s.rate;
    double work = 0.0;
    qsizetype bytes = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const QByteArray mp3 = LameEncoder::Encode(s.pcm.data(), s.pcm.size(), s.rate, 64);
        work += secondsSince(start);
        bytes = mp3.size();
        benchmark::DoNotOptimize(mp3.constData());
    }
    setCounters(state, seconds * double(state.iterations()), work);
    state.counters["mp3_kB"] = double(bytes) / 1000.0;
}
BENCHMARK(BM_LameEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole engine: text to MP3, as a conversion run calls it.
void BM_EspeakToMp3(benchmark::State& state) {
    double audio = 0.0;
    double work = 0.0;
    const double secondsPerRun = double(speech().pcm.size()) / std::max(speech().rate, 1);
    for (auto _ : state) {
        SpokenPart spoken;
        const CancelToken cancel;
        const auto start = Clock::now();
        if (!EspeakEngine().Speak(section(), QString(), 1.0, cancel, spoken).ok()) {
            state.SkipWithError("espeak-ng failed");
            return;
        }
        work += secondsSince(start);
        audio += secondsPerRun; // espeak-ng varies by a few samples; the length is this
        benchmark::DoNotOptimize(spoken.mp3.constData());
    }
    setCounters(state, audio, work);
}
BENCHMARK(BM_EspeakToMp3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
