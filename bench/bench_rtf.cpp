// Reading and writing a generated 10 MB RTF document (sections with bold
// titles, italic voices, paragraphs with umlauts), and the speed-group scan
// over the same file.
//
//   bench_rtf                      Google Benchmark run; bytes_per_second is
//                                  the RTF size per second
//   bench_rtf --peak-memory        peak memory of one read and one write,
//                                  from VmHWM in /proc/self/status
//   bench_rtf --adversarial[=MB]   hostile documents (many code pages, many
//                                  fonts, many blank titles, deep nesting, a
//                                  long \bin, many speed groups) loaded as
//                                  the program loads a document (read, scan,
//                                  speed groups), each next to a plain
//                                  document of the same size; the goal is no
//                                  more than 3x the plain one (exit 1 if not)

#include "document/SectionScanner.h"
#include "files/RtfReader.h"
#include "files/RtfWriter.h"
#include "files/SpeedGroups.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr qsizetype kTargetBytes = 10 * 1000 * 1000;

RichText generateDocument(qsizetype targetRtfBytes) {
    static const char* const voices[] = {"alloy", "echo", "fable", "onyx", "nova", "shimmer"};
    static const QString sentences[] = {
        QStringLiteral(
            "Über den Dächern von München zieht ein Gewitter auf, und die Bäume rauschen. "),
        QStringLiteral("Größere Änderungen kosten 25 € – so steht es im „Vertrag“ der Bürger. "),
        QStringLiteral(
            "Die Straße führt über die Brücke zum Fluss, wo Jörg mit Ömer und Ünal wartet. "),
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
            doc.append(QStringLiteral("Kapitel %1: Über die Größe der Bären\n").arg(section + 1),
                       title);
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

// ---------------------------------------------------------------- adversarial

constexpr qsizetype kAdversarialBytes = 4 * 1000 * 1000;

// Repeats piece (with %1 filled by a counter) until the document has about
// bytes bytes.
QByteArray repeatTo(qsizetype bytes, const QByteArray& head, const QByteArray& tail,
                    const std::function<QByteArray(int)>& piece) {
    QByteArray out = head;
    for (int i = 0; out.size() + tail.size() < bytes; ++i)
        out += piece(i);
    return out + tail;
}

struct Hostile {
    const char* name;
    QByteArray bytes;
};

std::vector<Hostile> hostileDocuments(qsizetype bytes) {
    std::vector<Hostile> docs;
    const QByteArray head = "{\\rtf1\\ansi ";
    docs.push_back({"many code pages", repeatTo(bytes, head, "}", [](int i) {
                        return "\\ansicpg" + QByteArray::number(1 + i % 65535) + " \\'e4x ";
                    })});
    QByteArray fonts = "{\\rtf1\\ansi{\\fonttbl";
    for (int f = 0; f < 4096; ++f)
        fonts += "{\\f" + QByteArray::number(f) + "\\fcharset" +
                 QByteArray::number((f * 37) % 256) + "\\cpg" +
                 QByteArray::number(1 + (f * 7919) % 65535) + " F;}";
    fonts += "}";
    docs.push_back({"many fonts", repeatTo(bytes, fonts, "}", [](int i) {
                        return "\\f" + QByteArray::number(i % 4096) + " \\'c0\\'e4 ";
                    })});
    docs.push_back({"many blank titles", repeatTo(bytes, head, "}", [](int i) {
                        return i % 2 ? QByteArray("{\\b  }x") : QByteArray("{\\b \\~}y");
                    })});
    // Not hostile: as many real titles as the blank ones above, to tell the
    // cost of blank titles from the cost of one record per title.
    docs.push_back({"as many real titles", repeatTo(bytes, head, "}", [](int i) {
                        return i % 2 ? QByteArray("{\\b a}x") : QByteArray("{\\b \\'e4}y");
                    })});
    docs.push_back({"deep nesting", repeatTo(bytes, head, "}", [](int) {
                        return QByteArray(1500, '{') + "\\b x" + QByteArray(1500, '}') + "y";
                    })});
    QByteArray bin = head + "vor\\bin" + QByteArray::number(bytes) + " ";
    bin += QByteArray(bytes, '\x7b');
    docs.push_back({"long \\bin", bin + "nach}"});
    QByteArray speeds = RtfWriter::write(generateDocument(bytes / 100));
    docs.push_back({"many speed groups", repeatTo(bytes, speeds, "", [](int i) {
                        return "{\\speed" + QByteArray::number(i % 2000) + "=1.25;}";
                    })});
    return docs;
}

// What loading a document costs apart from the disk: reading the RTF,
// scanning it into sections (again after un-bolding blank titles) and
// applying the speed groups.
int loadDocument(const QByteArray& bytes) {
    std::optional<RichText> text = RtfReader::read(bytes);
    SectionScanner::Result scan = SectionScanner::Scan(*text);
    while (!scan.unbolded.empty())
        scan = SectionScanner::Scan(*text);
    std::vector<double> speeds(scan.segments.size(), 1.0);
    SpeedGroups::apply(bytes, speeds);
    return text->length() + int(speeds.size());
}

struct Times {
    double read = 0, scan = 0, groups = 0;
    double total() const { return read + scan + groups; }
};

// The best of rounds loads, each step timed on its own.
Times bestTimes(const QByteArray& bytes, int rounds) {
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    Times best{1e300, 0, 0};
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = Clock::now();
        std::optional<RichText> text = RtfReader::read(bytes);
        const auto t1 = Clock::now();
        SectionScanner::Result scan = SectionScanner::Scan(*text);
        while (!scan.unbolded.empty())
            scan = SectionScanner::Scan(*text);
        const auto t2 = Clock::now();
        std::vector<double> speeds(scan.segments.size(), 1.0);
        SpeedGroups::apply(bytes, speeds);
        const auto t3 = Clock::now();
        benchmark::DoNotOptimize(speeds.data());
        const Times t{ms(t0, t1), ms(t1, t2), ms(t2, t3)};
        if (t.total() < best.total())
            best = t;
    }
    return best;
}

int adversarial(qsizetype bytes) {
    const QByteArray plain = RtfWriter::write(generateDocument(bytes));
    const Times plainTimes = bestTimes(plain, 5);
    std::printf("%-20s %6s %9s %9s %9s %9s %7s\n", "document", "MB", "read ms", "scan ms",
                "groups ms", "total ms", "ratio");
    const auto row = [&](const char* name, const QByteArray& bytes, const Times& t) {
        const double ratio = t.total() / plainTimes.total();
        std::printf("%-20s %6.2f %9.1f %9.1f %9.1f %9.1f %7.2f%s\n", name, bytes.size() / 1e6,
                    t.read, t.scan, t.groups, t.total(), ratio, ratio <= 3.0 ? "" : "  over 3x");
        return ratio <= 3.0;
    };
    row("plain", plain, plainTimes);
    bool ok = true;
    for (const Hostile& doc : hostileDocuments(plain.size()))
        ok = row(doc.name, doc.bytes, bestTimes(doc.bytes, 5)) && ok;
    return ok ? 0 : 1;
}

void BM_LoadAdversarial(benchmark::State& state) {
    static const QByteArray plain = RtfWriter::write(generateDocument(kAdversarialBytes));
    static const std::vector<Hostile> docs = hostileDocuments(plain.size());
    const QByteArray& bytes = state.range(0) == 0 ? plain : docs[size_t(state.range(0) - 1)].bytes;
    state.SetLabel(state.range(0) == 0 ? "plain" : docs[size_t(state.range(0) - 1)].name);
    for (auto _ : state)
        benchmark::DoNotOptimize(loadDocument(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_LoadAdversarial)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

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
    { rtf = RtfWriter::write(generateDocument(kTargetBytes)); }
    malloc_trim(0);
    const double fileMb = double(rtf.size()) / 1e6;
    std::printf("file: %.2f MB\n", fileMb);

    const bool canReset = resetPeak();
    long base = statusKb("VmRSS");
    qsizetype chars = 0;
    {
        const auto t0 = std::chrono::steady_clock::now();
        const std::optional<RichText> t = RtfReader::read(rtf);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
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
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1)
                .count();
        const long peakWrite = statusKb("VmHWM");
        std::printf("write: %.2f MB in %.1f ms (first write, fresh memory: %.0f MB/s), "
                    "peak %.2f MB above the text and the file = %.2f x file size\n",
                    double(again.size()) / 1e6, msWrite, double(again.size()) / 1e3 / msWrite,
                    double(peakWrite - base) / 1e3, double(peakWrite - base) / 1e3 / fileMb);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--peak-memory") == 0)
            return peakMemory();
        // --adversarial or --adversarial=<MB>
        if (std::strncmp(argv[i], "--adversarial", 13) == 0)
            return adversarial(argv[i][13] == '=' ? qsizetype(std::atof(argv[i] + 14) * 1000 * 1000)
                                                  : kAdversarialBytes);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
