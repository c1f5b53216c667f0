// Splitting a 1 MB text into request-sized parts: ordinary paragraphs, one
// paragraph of sentences, and one endless word (hard cuts only), by Split
// and by SplitStable (cuts chosen by content, which looks at every sentence
// end and makes more parts: the counter "parts" shows how many); and a 1 MB
// German text full of abbreviations, ordinals and dates (the chapter in
// tests/data/text, repeated), split by the German splitter, by the one of
// files tagged before the German rules and by SplitStable, at the Realtime engine's limit (600)
// and the speech endpoint's (4096), beside the time the same text takes to
// load as a document (RTF, a section per chapter): read and scanned
// (DocumentFile::Read), and loaded into the shown window as "Laden" does, with
// the time the editor then takes to lay it out (layout_ms), so that the
// splitter's share of a document's load shows (the goal: under 10 %).
// bytes_per_second counts the text in UTF-16 (2 bytes a character)
// everywhere, so the figures compare directly.
//
// Run headless (QT_QPA_PLATFORM=offscreen, the default here).
#include "WindowControls.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"
#include "document/ui/RichEditor.h"
#include "files/DocumentFile.h"
#include "files/RtfWriter.h"
#include "speech/TextSplitter.h"

#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include <memory>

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
    const bool stable = state.range(1) != 0;
    qsizetype parts = 0;
    for (auto _ : state) {
        const QStringList result =
            stable ? TextSplitter::SplitStable(text, kLimit) : TextSplitter::Split(text, kLimit);
        parts = result.size();
        benchmark::DoNotOptimize(parts);
    }
    state.SetLabel(stable ? "SplitStable" : "Split");
    state.counters["parts"] = static_cast<double>(parts);
    state.SetBytesProcessed(state.iterations() * text.size() * qsizetype(sizeof(QChar)));
}

// ---- A realistic German text ----

QString germanChapter() {
    QFile file(QStringLiteral(TEST_DATA_DIR "/text/kapitel_abkuerzungen.txt"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The chapter again and again, each time under a bold title of its own: a
// document of some 1 MB of text, and its text alone, as the sections hold it.
struct GermanBook {
    RichText document;
    QString text;
};

const GermanBook& germanBook() {
    static const GermanBook book = [] {
        GermanBook b;
        const QString chapter = germanChapter();
        if (chapter.isEmpty())
            return b;
        CharFormat plain, bold;
        bold.bold = true;
        for (int n = 1; b.text.size() < kTextSize; ++n) {
            b.document.append(QStringLiteral("Kapitel %1").arg(n), bold);
            b.document.append(QStringLiteral("\n") + chapter, plain);
            b.text += chapter;
        }
        return b;
    }();
    return book;
}

enum Splitter { kGerman, kVersion1, kStable };

void splitGermanText(benchmark::State& state) {
    const QString& text = germanBook().text;
    if (text.isEmpty()) {
        state.SkipWithError("tests/data/text/kapitel_abkuerzungen.txt is missing");
        return;
    }
    const int limit = int(state.range(0));
    const auto splitter = Splitter(state.range(1));
    qsizetype parts = 0;
    for (auto _ : state) {
        const QStringList result = splitter == kGerman ? TextSplitter::Split(text, limit)
                                   : splitter == kStable
                                       ? TextSplitter::SplitStable(text, limit)
                                       : TextSplitter::SplitLikeVersion1(text, limit);
        parts = result.size();
        benchmark::DoNotOptimize(parts);
    }
    state.SetLabel(splitter == kGerman   ? "Split"
                   : splitter == kStable ? "SplitStable"
                                         : "SplitLikeVersion1");
    state.counters["parts"] = static_cast<double>(parts);
    state.SetBytesProcessed(state.iterations() * text.size() * qsizetype(sizeof(QChar)));
}

// The document of the German text, written once.
QString germanBookFile() {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Buch.rtf"));
    if (!QFile::exists(path) && !germanBook().text.isEmpty()) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(RtfWriter::write(germanBook().document)) < 0)
            return {};
    }
    return QFile::exists(path) ? path : QString();
}

// The same text read as the program reads a document: the file read, its
// sections found.
void loadGermanDocument(benchmark::State& state) {
    const QString path = germanBookFile();
    if (path.isEmpty()) {
        state.SkipWithError("the document could not be written");
        return;
    }
    size_t sections = 0;
    for (auto _ : state) {
        const std::optional<DocumentFile::Loaded> loaded = DocumentFile::Read(path);
        sections = loaded ? loaded->segments.size() : 0;
        benchmark::DoNotOptimize(sections);
    }
    state.counters["sections"] = static_cast<double>(sections);
    state.counters["rtf_MB"] = double(QFileInfo(path).size()) / 1e6;
    state.SetBytesProcessed(state.iterations() * germanBook().text.size() *
                            qsizetype(sizeof(QChar)));
}

void spin(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The same document loaded into the shown window, as "Laden" does (read,
// scan, editor, list); then laid out by the editor.
void loadGermanDocumentInWindow(benchmark::State& state) {
    const QString path = germanBookFile();
    if (path.isEmpty()) {
        state.SkipWithError("the document could not be written");
        return;
    }
    double layoutMs = 0;
    for (auto _ : state) {
        QTemporaryDir folder;
        auto window = std::make_unique<CTalvoraDlg>();
        window->OnInitDialog();
        window->show();
        window->SetDocumentPath(folder.path() + u'/', QStringLiteral("Doc"));
        spin(50);
        QElapsedTimer clock;
        bool loaded = false;
        qint64 loadNs = 0;
        QTimer::singleShot(0, window.get(), [&] {
            clock.start();
            loaded = window->LoadDocument(path);
            loadNs = clock.nsecsElapsed();
        });
        QElapsedTimer deadline;
        deadline.start();
        while (!loaded && !deadline.hasExpired(60000))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!loaded) {
            state.SkipWithError("the document did not load");
            return;
        }
        state.SetIterationTime(double(loadNs) / 1e9);
        clock.start();
        ui(*window).richEdit()->document()->documentLayout()->documentSize();
        layoutMs = double(clock.nsecsElapsed()) / 1e6;
    }
    state.counters["layout_ms"] = layoutMs;
    state.SetBytesProcessed(state.iterations() * germanBook().text.size() *
                            qsizetype(sizeof(QChar)));
}

} // namespace

BENCHMARK(splitText)
    ->ArgsProduct({{kParagraphs, kSentences, kOneWord}, {0, 1}})
    ->ArgNames({"shape", "stable"})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(splitGermanText)
    ->ArgsProduct({{600, 4096}, {kGerman, kVersion1, kStable}})
    ->ArgNames({"limit", "splitter"})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(loadGermanDocument)->Unit(benchmark::kMillisecond);

BENCHMARK(loadGermanDocumentInWindow)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    qputenv("SPRECHWERK_NO_KEYRING", "1");
    // Settings and caches go into a folder of their own.
    QTemporaryDir home;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, (home.path() + u'/' + QString::fromLatin1(name)).toLocal8Bit());
    QApplication app(argc, argv);
    DialogSeam::SetAnswering(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
