// Writing an audiobook from its sections' files: the time it takes and how
// much the process's peak memory grows, for books of 256 MB and 1 GB (about
// ten hours at 128 kbit/s and more) made of sections of 8 MB. The book is
// written section by section, so the growth stays near one section's size
// whatever the book's. The sections are real MP3 frames (a test fixture's,
// repeated), written to a temporary folder beforehand in small pieces so
// they do not raise the peak themselves.
//
//   bench_audiobook [benchmark flags]
#include "TestPaths.h"
#include "speech/Audiobook.h"
#include "speech/Mp3Join.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

qint64 peakBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

constexpr qint64 kSectionBytes = qint64(8) << 20;

// count section files of about kSectionBytes each in dir.
QList<Audiobook::Chapter> sections(const QTemporaryDir& dir, int count) {
    QFile fixture(testDataPath(QStringLiteral("audio/tone-1s.mp3")));
    if (!fixture.open(QIODevice::ReadOnly))
        return {};
    const QByteArray frames = Mp3Join::AudioFrames(fixture.readAll());
    QList<Audiobook::Chapter> chapters;
    for (int i = 0; i < count; ++i) {
        const QString path = dir.filePath(QStringLiteral("Teil%1.mp3").arg(i + 1));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        for (qint64 written = 0; written < kSectionBytes; written += frames.size())
            file.write(frames);
        chapters.append({QStringLiteral("Teil %1").arg(i + 1), path});
    }
    return chapters;
}

void BM_AudiobookFromSections(benchmark::State& state) {
    const int count = int(state.range(0));
    QTemporaryDir dir;
    const QList<Audiobook::Chapter> chapters = sections(dir, count);
    if (chapters.size() != count) {
        state.SkipWithError("the sections cannot be written");
        return;
    }
    const qint64 before = peakBytes();
    Audiobook::Result result;
    for (auto _ : state) {
        result = Audiobook::Write(chapters, QStringLiteral("Buch"), dir.filePath("Buch.mp3"),
                                  dir.filePath("Buch.m3u8"), 1500);
        if (!result.ok)
            state.SkipWithError(qPrintable(result.error));
    }
    state.counters["book_MB"] = double(QFile(dir.filePath("Buch.mp3")).size()) / (1 << 20);
    state.counters["hours"] = double(result.totalMs) / 3600000.0;
    state.counters["peak_growth_MB"] = double(peakBytes() - before) / (1 << 20);
}
// Smaller book first: the peak only ever grows.
BENCHMARK(BM_AudiobookFromSections)
    ->Arg(32)
    ->Arg(128)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
