// The German spoken form of a Realtime part and its transcript: every
// reading of a part is compared in it, once or more, before the next part.
#include "speech/GermanSpokenForm.h"
#include "speech/TranscriptCheck.h"

#include <benchmark/benchmark.h>

namespace {

// About 600 characters, as the Realtime engine cuts its parts, as written
// and as the model says it.
QString part(bool spoken) {
    const QString written = QStringLiteral(
        "Am 3. Oktober 1990 sprach Dr. Weber vor ca. 2.500 Gästen im Rathaus. Er nannte z. B. "
        "die Arbeitslosigkeit, die um 3,5 % gestiegen sei, d. h. stärker als erwartet. ");
    const QString said = QStringLiteral(
        "Am dritten Oktober neunzehnhundertneunzig sprach Doktor Weber vor circa "
        "zweitausendfünfhundert Gästen im Rathaus. Er nannte zum Beispiel die "
        "Arbeitslosigkeit, die um drei Komma fünf Prozent gestiegen sei, das heißt stärker "
        "als erwartet. ");
    QString text;
    while (text.size() < 600)
        text += spoken ? said : written;
    return text;
}

void BM_Words(benchmark::State& state) {
    const QString text = part(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(GermanSpokenForm::Words(text));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_Words)->Arg(0)->Arg(1);

void BM_Distance(benchmark::State& state) {
    const QString text = part(false);
    const QString transcript = part(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(TranscriptCheck::Distance(text, transcript));
}
BENCHMARK(BM_Distance);

} // namespace

BENCHMARK_MAIN();
