// Reading and writing a generated 10 MB RTF document (sections with bold
// titles, italic voices, paragraphs with umlauts), and the speed-group scan
// over the same file.
//
//   bench_rtf                      Google Benchmark run; bytes_per_second is
//                                  the RTF size per second
//   bench_rtf --peak-memory        peak memory of one read and one write,
//                                  from VmHWM in /proc/self/status

#include "files/RtfReader.h"
#include "files/RtfWriter.h"
#include "files/SpeedGroups.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

constexpr qsizetype kTargetBytes = 10 * 1000 * 1000;

RichText generateDocument(qsizetype targetRtfBytes) {
    static const char* const voices[] = {"alloy", "echo", "fable", "onyx", "nova", "shimmer"};
    static const QString sentences[] = {
        QStringLiteral("Über den Dächern von München zieht ein Gewitter auf, und die Bäume rauschen. "),
        QStringLiteral("Größere Änderungen kosten 25 € – so steht es im „Vertrag“ der Bürger. "),
        QStringLiteral("Die Straße führt über die Brücke zum Fluss, wo Jörg mit Ömer und Ünal wartet. "),
        QStringLiteral("Ein kurzer Satz. "),
        QStringLiteral("Zwischen Köln und Düsseldorf liegen weniger als vierzig Kilometer. "),
        QStringLiteral("Sie las laut: Łódź, Kraków und Gdańsk – auch Zürich stand auf der Liste. "),
    };
    CharFormat title;
    title.bold = true;
    title.sizeTwips = 280;
    CharFormat voice;
    voice.italic = true;
    const CharFormat body;

    RichText doc;
    int section = 0;
    auto addSections = [&](int count) {
        for (int n = 0; n < count; ++n, ++section) {
            doc.append(QStringLiteral("Kapitel %1: Über die Größe der Bären\n").arg(section + 1), title);
            doc.append(QString::fromLatin1(voices[section % 6]), voice);
            for (int p = 0; p < 4; ++p) {
                QString paragraph = QStringLiteral(" ");
                for (int s = 0; s < 6; ++s)
                    paragraph += sentences[(section + p + s) % 6];
                paragraph += u'\n';
                doc.append(paragraph, body);
            }
        }
    };
    // Estimate the sections needed from the first ten, then top up.
    addSections(10);
    const qsizetype perSection = RtfWriter::write(doc).size() / 10;
    addSections(int(targetRtfBytes / perSection) - 12);
    while (RtfWriter::write(doc).size() < targetRtfBytes)
        addSections(1);
    return doc;
}

const RichText& document() {
    static const RichText doc = generateDocument(kTargetBytes);
    return doc;
}

const QByteArray& rtfFile() {
    static const QByteArray rtf = RtfWriter::write(document());
    return rtf;
}

void BM_ReadRtf(benchmark::State& state) {
    const QByteArray& rtf = rtfFile();
    for (auto _ : state) {
        std::optional<RichText> t = RtfReader::read(rtf);
        benchmark::DoNotOptimize(t);
    }
    state.SetBytesProcessed(state.iterations() * rtf.size());
    state.counters["file_MB"] = double(rtf.size()) / 1e6;
}
BENCHMARK(BM_ReadRtf)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_WriteRtf(benchmark::State& state) {
    const RichText& doc = document();
    qsizetype bytes = 0;
    for (auto _ : state) {
        QByteArray rtf = RtfWriter::write(doc);
        bytes = rtf.size();
        benchmark::DoNotOptimize(rtf);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["runs"] = double(doc.runs().size());
}
BENCHMARK(BM_WriteRtf)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SpeedGroupsApply(benchmark::State& state) {
    std::vector<double> speeds(1000, 1.0);
    const QByteArray file = rtfFile() + SpeedGroups::write(speeds);
    for (auto _ : state) {
        SpeedGroups::apply(file, speeds);
        benchmark::DoNotOptimize(speeds.data());
    }
    state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(BM_SpeedGroupsApply)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- memory

long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::stol(line.substr(n + 1));
    }
    return -1;
}

// Resets VmHWM to the current RSS (Linux 4.0 and later).
bool resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return bool(clear);
}

int peakMemory() {
    QByteArray rtf;
    {
        rtf = RtfWriter::write(generateDocument(kTargetBytes));
    }
    malloc_trim(0);
    const double fileMb = double(rtf.size()) / 1e6;
    std::printf("file: %.2f MB\n", fileMb);

    const bool canReset = resetPeak();
    long base = statusKb("VmRSS");
    qsizetype chars = 0;
    {
        const auto t0 = std::chrono::steady_clock::now();
        const std::optional<RichText> t = RtfReader::read(rtf);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        chars = t->length();
        const long peak = statusKb("VmHWM");
        std::printf("read:  %lld characters in %.1f ms (first read, fresh memory: %.0f MB/s), "
                    "peak %.2f MB above the loaded file = %.2f x file size%s\n",
                    static_cast<long long>(chars), ms, fileMb / ms * 1e3, double(peak - base) / 1e3,
                    double(peak - base) / 1e3 / fileMb,
                    canReset ? "" : " (VmHWM could not be reset: figure includes the set-up)");

        malloc_trim(0);
        resetPeak();
        base = statusKb("VmRSS");
        const auto t1 = std::chrono::steady_clock::now();
        const QByteArray again = RtfWriter::write(*t);
        const double msWrite =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1).count();
        const long peakWrite = statusKb("VmHWM");
        std::printf("write: %.2f MB in %.1f ms (first write, fresh memory: %.0f MB/s), "
                    "peak %.2f MB above the text and the file = %.2f x file size\n",
                    double(again.size()) / 1e6, msWrite, double(again.size()) / 1e3 / msWrite,
                    double(peakWrite - base) / 1e3,
                    double(peakWrite - base) / 1e3 / fileMb);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--peak-memory") == 0)
            return peakMemory();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
