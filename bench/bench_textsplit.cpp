// Splitting a 1 MB text into request-sized parts: ordinary paragraphs, one
// paragraph of sentences, and one endless word (hard cuts only).
#include "speech/TextSplitter.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

namespace {

constexpr int kLimit = 4096;
constexpr qsizetype kTextSize = 1 << 20;

enum Shape { kParagraphs, kSentences, kOneWord };

QString makeText(Shape shape) {
    if (shape == kOneWord)
        return QString(kTextSize, QChar(u'ä'));
    const QStringList words = {QStringLiteral("Müller"), QStringLiteral("ging"),
                               QStringLiteral("über"),   QStringLiteral("die"),
                               QStringLiteral("Straße"), QStringLiteral("größere"),
                               QStringLiteral("Häuser"), QStringLiteral("😀")};
    QRandomGenerator rng(1);
    QString text;
    text.reserve(kTextSize + 200);
    while (text.size() < kTextSize) {
        for (int w = 0, n = 5 + rng.bounded(12); w < n; ++w)
            text += words[rng.bounded(words.size())] + u' ';
        text.back() = u'.';
        text += shape == kParagraphs && rng.bounded(8) == 0 ? QStringLiteral("\n\n")
                                                            : QStringLiteral(" ");
    }
    return text;
}

void splitText(benchmark::State& state) {
    const QString text = makeText(static_cast<Shape>(state.range(0)));
    qsizetype parts = 0;
    for (auto _ : state) {
        const QStringList result = TextSplitter::Split(text, kLimit);
        parts = result.size();
        benchmark::DoNotOptimize(parts);
    }
    state.counters["parts"] = static_cast<double>(parts);
    state.SetBytesProcessed(state.iterations() * text.size() * qsizetype(sizeof(QChar)));
}

} // namespace

BENCHMARK(splitText)
    ->Arg(kParagraphs)
    ->Arg(kSentences)
    ->Arg(kOneWord)
    ->ArgName("shape")
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
