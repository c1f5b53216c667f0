// Full rescan of a large document: the scanner over the editor's format runs
// (RebuildSections with the list refill) next to a literal scan that probes
// the editor one character at a time through the selection.
#include "WindowControls.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"
#include "document/TextSegment.h"
#include "document/ui/RichEditor.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

RichText makeDocument(int sections, int targetChars) {
    RichText text;
    CharFormat plain, bold, italic;
    bold.bold = true;
    italic.italic = true;
    const QString voices[] = {"nova", "onyx", "alloy", "echo"};
    const QString sentence = QStringLiteral(
        "Über die Brücke gingen fünf Mädchen, größer als die Jungen, und äußerten sich. ");
    const int bodyChars = targetChars / sections;
    for (int i = 0; i < sections; ++i) {
        text.append(QStringLiteral("Kapitel %1 – Übersicht").arg(i + 1), bold);
        text.append(QStringLiteral("\n"), plain);
        if (i % 3 == 0) {
            text.append(voices[i % 4], italic);
            text.append(QStringLiteral(" "), plain);
        }
        int written = 0;
        while (written < bodyChars) {
            text.append(sentence, plain);
            written += static_cast<int>(sentence.size());
            if (written % 800 < static_cast<int>(sentence.size()))
                text.append(QStringLiteral("\n"), plain);
        }
        text.append(QStringLiteral("\n"), plain);
    }
    return text;
}

bool probe(RichEditor& editor, int pos, unsigned mask, unsigned effect) {
    editor.SetSel(pos, pos + 1);
    const RichEditor::EditFormat f = editor.GetSelectionCharFormat();
    return (f.mask & mask) && (f.effects & effect);
}

// The scanner as a probe per character would do it, without the list.
size_t literalScan(RichEditor& editor) {
    const int length = editor.GetTextLength();
    auto findBold = [&](int count, CharRange& range) {
        int first = range.cpMin < 0 ? 0 : range.cpMin;
        int last = range.cpMin < 0 ? length : range.cpMax;
        bool in = false;
        int done = 0;
        for (int n = first; n < last; ++n) {
            const bool bold = probe(editor, n, RichEditor::MaskBold, RichEditor::EffectBold);
            if (bold && !in) {
                range.cpMin = n;
                in = true;
            } else if (!bold && in) {
                range.cpMax = n;
                in = false;
                if (++done == count)
                    return true;
            }
        }
        if (in && done + 1 == count) {
            range.cpMax = length;
            return true;
        }
        return false;
    };
    size_t sections = 0;
    CharRange title{-1, -1}, next{-1, -1};
    while (findBold(1, title)) {
        int resume = title.cpMax;
        CharRange body{title.cpMax, length};
        if (findBold(2, next)) {
            body.cpMax = next.cpMin;
            resume = next.cpMin;
        }
        bool collected = false;
        for (int i = body.cpMin; i < body.cpMax; ++i) {
            if (probe(editor, i, RichEditor::MaskItalic, RichEditor::EffectItalic))
                collected = true;
            else if (collected)
                break;
        }
        ++sections;
        title = next = {resume, length};
    }
    return sections;
}

void BM_RebuildSections(benchmark::State& state) {
    const RichText document = makeDocument(1000, static_cast<int>(state.range(0)));
    CTalvoraDlg dlg;
    dlg.OnInitDialog();
    ui(dlg).richEdit()->SetRichText(document);
    for (auto _ : state) {
        dlg.RebuildSections();
        benchmark::DoNotOptimize(g_textSegments.size());
    }
    state.counters["sections"] = static_cast<double>(g_textSegments.size());
    state.counters["chars"] = document.length();
    state.SetBytesProcessed(state.iterations() * document.length() * 2);
}
BENCHMARK(BM_RebuildSections)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_LiteralProbeScan(benchmark::State& state) {
    const RichText document =
        makeDocument(static_cast<int>(state.range(0)) / 1000, static_cast<int>(state.range(0)));
    RichEditor editor;
    editor.SetRichText(document);
    editor.SetEventsEnabled(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(literalScan(editor));
    state.counters["chars"] = document.length();
    state.SetBytesProcessed(state.iterations() * document.length() * 2);
}
// Far too slow for a megabyte: measured on 20 and 100 kB, same density of
// sections; compare bytes per second with the scanner above.
BENCHMARK(BM_LiteralProbeScan)
    ->Arg(20'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    qputenv("XDG_DATA_HOME", "/nonexistent");
    QApplication app(argc, argv);
    DialogSeam::SetAnswering(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
