// The pronunciation list over a long chapter: every part of a run goes
// through it just before it is spoken, and every list refill hashes the
// spoken text of every section.
#include "speech/PronunciationList.h"

#include <benchmark/benchmark.h>

namespace {

QString chapter(int characters) {
    const QString sentence = QStringLiteral(
        "Dr. Nguyen kam z. B. um 8 Uhr, usw.; über die Brücke gingen fünf Mädchen. ");
    QString text;
    while (text.size() < characters)
        text += sentence;
    return text;
}

PronunciationList list(int entries) {
    QList<PronunciationList::Entry> all = {
        {QStringLiteral("z. B."), QStringLiteral("zum Beispiel")},
        {QStringLiteral("Dr."), QStringLiteral("Doktor")},
        {QStringLiteral("usw."), QStringLiteral("und so weiter"), true},
        {QStringLiteral("Nguyen"), QStringLiteral("Nujen")}};
    for (int i = static_cast<int>(all.size()); i < entries; ++i)
        all.append(
            {QStringLiteral("Wort%1").arg(i), QStringLiteral("Ersatz %1").arg(i), i % 2 == 1});
    return PronunciationList(all);
}

void BM_Apply(benchmark::State& state) {
    const QString text = chapter(static_cast<int>(state.range(0)));
    const PronunciationList pronunciations = list(static_cast<int>(state.range(1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(pronunciations.Apply(text));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_Apply)->Args({100000, 4})->Args({100000, 500})->Args({1000000, 500});

} // namespace

BENCHMARK_MAIN();
