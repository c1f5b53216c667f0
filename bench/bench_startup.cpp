// Start-up and responsiveness of the main window, and how loading scales
// with the number of sections.
//
// Start-up: each start is a fresh process (this executable again, with
// --start), which does what the program's main() does for a window start and
// notes the time from its first line to the window's first paint and to the
// event loop's first turn after it (the window answers input). The parent
// also notes the time from starting the process to the child's report, which
// adds loading the program and its libraries; settle_pause_ms is the longest
// pause in the 2.5 s after the first paint, while the editor lays a long
// document out. Cases: no document, a 1 MB and a 10 MB document on the
// command line. Goals: under 300 ms without a document and with 10 MB.
//
// Pauses: a timer every 2 ms notes how late it fires; the longest lateness is
// the longest time the window did not answer input. Cases: a 12-section run
// with 4 requests at once against the local HTTPS test server (a small
// document and 12 sections of a 10 MB one), and loading a 10 MB and a 25 MB
// document into the shown window. Goal: under 50 ms.
//
// Audiobook: "Hörbuch" in the window over a document whose every section the
// local server answers with an MP3 of 8 MB, for books of 256 MB and 1 GB:
// the longest pause from the click to the run's end, which takes in writing
// the book, and how much the process's peak memory grew (peak_growth_MB).
// Goals: under 50 ms and under 64 MB.
//
// Sections: loading a document of 5,000, 20,000 and 50,000 short sections
// into the shown window (read, scan, list; the file carries a speed per
// section), time per section (us_per_section), which must not grow with
// the count; rescan_us_per_section is "Scan.." on the loaded text. The run
// case ticks every row, starts a run and stops it at once: planning,
// clearing the ticks and refilling the list (us_per_section).
//
//   bench_startup [benchmark flags]     all cases, 7 repetitions unless
//                                       --benchmark_repetitions says
//                                       otherwise (the section cases 3);
//                                       best (min) and median
//   bench_startup --start [DOCUMENT]    one start (used by the cases above);
//                                       prints "paint=MS ready=MS", then
//                                       "settle=MS", and ends
//
// Run headless (QT_QPA_PLATFORM=offscreen, the default here) or under Xvfb:
//   xvfb-run -a env QT_QPA_PLATFORM=xcb build/bench/bench_startup
#include "TestPaths.h"
#include "TtsTestServer.h"
#include "WindowControls.h"
#include "app/FileAssociation.h"
#include "app/ui/CTalvoraApp.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"
#include "controls/ui/CReportCtrl.h"
#include "document/TextSegment.h"
#include "document/ui/RichEditor.h"
#include "files/DocumentFile.h"
#include "files/RtfWriter.h"
#include "text/RichText.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/resource.h>

namespace {

// ----------------------------------------------------------- documents

// Sections with bold titles, now and then an italic voice, paragraphs with
// umlauts; about targetBytes of RTF.
RichText makeDocument(qsizetype targetBytes) {
    static const char* const voices[] = {"alloy", "echo", "fable", "onyx", "nova", "shimmer"};
    const QString sentence = QStringLiteral(
        "Über die Brücke gingen fünf Mädchen, größer als die Jungen, und äußerten sich. ");
    CharFormat plain, bold, italic;
    bold.bold = true;
    italic.italic = true;
    RichText text;
    // Umlauts are written as escapes: a character takes about 1.2 bytes.
    const qsizetype targetChars = targetBytes * 10 / 12;
    qsizetype chars = 0;
    for (int section = 0; chars < targetChars; ++section) {
        const QString title = QStringLiteral("Kapitel %1 – Übersicht").arg(section + 1);
        text.append(title, bold);
        text.append(QStringLiteral("\n"), plain);
        chars += title.size() + 1;
        if (section % 3 == 0) {
            text.append(QString::fromLatin1(voices[section % 6]), italic);
            text.append(QStringLiteral(" "), plain);
        }
        for (int paragraph = 0; paragraph < 8; ++paragraph) {
            QString body;
            for (int s = 0; s < 12; ++s)
                body += sentence;
            body += u'\n';
            text.append(body, plain);
            chars += body.size();
        }
    }
    return text;
}

// Writes a document of about `bytes` into dir once; its path.
QString documentFile(const QTemporaryDir& dir, qsizetype bytes, const QString& name) {
    const QString path = dir.filePath(name + QStringLiteral(".rtf"));
    if (!QFile::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(RtfWriter::write(makeDocument(bytes))) < 0)
            return {};
    }
    return path;
}

// sections short sections (a title, now and then a voice, a sentence) with
// a speed group each, written into dir once; its path.
QString sectionsFile(const QTemporaryDir& dir, int sections) {
    const QString path = dir.filePath(QStringLiteral("Abschnitte%1.rtf").arg(sections));
    if (QFile::exists(path))
        return path;
    CharFormat plain, bold, italic;
    bold.bold = true;
    italic.italic = true;
    RichText text;
    std::vector<double> speeds;
    for (int section = 0; section < sections; ++section) {
        text.append(QStringLiteral("Abschnitt %1").arg(section + 1), bold);
        text.append(QStringLiteral("\n"), plain);
        if (section % 7 == 0) {
            text.append(QStringLiteral("nova"), italic);
            text.append(QStringLiteral(" "), plain);
        }
        text.append(QStringLiteral("Ein kurzer Absatz über Brücken und Mädchen.\n"), plain);
        speeds.push_back(0.75 + 0.25 * (section % 4));
    }
    return DocumentFile::Write(path, RtfWriter::write(text), speeds) ? path : QString();
}

// An MP3 of about 8 MB in dir, written once: the frames of a one-second
// tone again and again; its path.
QString answerFile(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("Antwort8MB.mp3"));
    if (QFile::exists(path))
        return path;
    QFile fixture(testDataPath(QStringLiteral("audio/tone-1s.mp3")));
    if (!fixture.open(QIODevice::ReadOnly))
        return {};
    QByteArray frames = fixture.readAll();
    // The ID3v2 tag at its start (its size is syncsafe) only once.
    if (frames.startsWith("ID3") && frames.size() > 10) {
        const auto b = [&frames](int i) { return qint64(quint8(frames[i]) & 0x7f); };
        frames.remove(0, 10 + ((b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9)));
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    for (qint64 written = 0; written < (qint64(8) << 20); written += frames.size())
        file.write(frames);
    return path;
}

qint64 peakBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

QTemporaryDir* documents = nullptr;
TtsTestServer* server = nullptr;

// ------------------------------------------------------------ one start

// How late a timer every 2 ms fires: the longest time the event loop was busy.
class PauseProbe {
public:
    PauseProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kIntervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last - kIntervalMs * 1000000LL);
            m_last = now;
        });
    }
    void start() {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stop() {
        m_timer.stop();
        // The time since the last turn counts as well.
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, now - m_last - kIntervalMs * 1000000LL);
        return double(m_longest) / 1e6;
    }

private:
    static constexpr int kIntervalMs = 2;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Notes the window's first paint and the event loop's next turn, reports
// them on stdout and closes the window.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(const QElapsedTimer& clock) : m_clock(clock) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_painted && watched->isWidgetType()) {
            auto* window = qobject_cast<CTalvoraDlg*>(static_cast<QWidget*>(watched)->window());
            if (window) {
                m_painted = true;
                m_paint = m_clock.nsecsElapsed();
                // Runs once the paint and what is queued before it are done.
                QTimer::singleShot(0, window, [this, window] {
                    const qint64 ready = m_clock.nsecsElapsed();
                    std::printf("paint=%.3f ready=%.3f\n", double(m_paint) / 1e6,
                                double(ready) / 1e6);
                    std::fflush(stdout);
                    // A long document is laid out while the window is shown:
                    // how long the window does not answer meanwhile.
                    m_settle.start();
                    QTimer::singleShot(kSettleMs, window, [this, window] {
                        std::printf("settle=%.3f\n", m_settle.stop());
                        std::fflush(stdout);
                        window->done(0);
                    });
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr int kSettleMs = 2500;
    const QElapsedTimer& m_clock;
    PauseProbe m_settle;
    bool m_painted = false;
    qint64 m_paint = 0;
};

// What main() does for a window start, with the first paint noted.
int startOnce(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    // Drop "--start" so that the window sees the program's command line.
    std::vector<char*> args{argv[0]};
    for (int i = 2; i < argc; ++i)
        args.push_back(argv[i]);
    int count = int(args.size());
    QApplication app(count, args.data());
    QApplication::setApplicationName(QStringLiteral("sprechwerk"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sprechwerk"));
    QString desktopId = FileAssociation::DesktopId();
    desktopId.chop(int(sizeof ".desktop") - 1);
    QApplication::setDesktopFileName(desktopId);
    FirstPaint probe(clock);
    app.installEventFilter(&probe);
    return theApp.InitInstance(QApplication::arguments());
}

struct StartFigures {
    double paintMs = -1;   // main() to the first paint
    double readyMs = -1;   // main() to the event loop's turn after it
    double processMs = -1; // process start to the report
    double settleMs = -1;  // the longest pause in the 2.5 s after the first paint
};

StartFigures startProcess(const QString& document) {
    QProcess child;
    QStringList arguments{QStringLiteral("--start")};
    if (!document.isEmpty())
        arguments << document;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(), arguments);
    StartFigures figures;
    QByteArray line;
    while (!line.contains('\n') && child.waitForReadyRead(30000))
        line += child.readAllStandardOutput();
    figures.processMs = double(clock.nsecsElapsed()) / 1e6;
    child.waitForFinished(30000);
    line += child.readAllStandardOutput();
    std::sscanf(line.constData(), "paint=%lf ready=%lf\nsettle=%lf", &figures.paintMs,
                &figures.readyMs, &figures.settleMs);
    return figures;
}

void startCase(benchmark::State& state, const QString& document) {
    StartFigures figures;
    for (auto _ : state) {
        figures = startProcess(document);
        if (figures.readyMs < 0) {
            state.SkipWithError("the window did not report its first paint");
            return;
        }
        state.SetIterationTime(figures.readyMs / 1e3);
    }
    state.counters["paint_ms"] = figures.paintMs;
    state.counters["process_ms"] = figures.processMs;
    state.counters["settle_pause_ms"] = figures.settleMs;
}

void BM_StartEmpty(benchmark::State& state) {
    startCase(state, {});
}

void BM_StartDocument(benchmark::State& state) {
    const qsizetype bytes = qsizetype(state.range(0)) * 1000 * 1000;
    const QString path =
        documentFile(*documents, bytes, QStringLiteral("Dokument%1MB").arg(state.range(0)));
    if (path.isEmpty()) {
        state.SkipWithError("the document could not be written");
        return;
    }
    startCase(state, path);
    state.counters["rtf_bytes"] = double(QFile(path).size());
}

double minimum(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

// ---------------------------------------------------------------- pauses

// Runs the event loop until done() or the deadline.
bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

std::unique_ptr<CTalvoraDlg> shownWindow(const QString& folder) {
    auto window = std::make_unique<CTalvoraDlg>();
    window->OnInitDialog();
    window->show();
    window->SetDocumentPath(folder + u'/', QStringLiteral("Doc"));
    window->SetApiKey(QStringLiteral("sk-bench"));
    spinUntil([] { return false; }, 50);
    return window;
}

// A 12-section run, 4 requests at once, each answered after 300 ms; the
// sections are the first 12 of a small document (document:0) or of a 10 MB
// one, started once the editor has laid the document out (document:1) or
// right after loading it, while the editor still lays it out (document:2).
void BM_PauseDuringRun(benchmark::State& state) {
    const bool large = state.range(0) != 0;
    const bool settled = state.range(0) == 1;
    const QString path =
        large ? documentFile(*documents, 10 * 1000 * 1000, QStringLiteral("Dokument10MB"))
              : QString();
    for (auto _ : state) {
        QTemporaryDir folder;
        auto window = shownWindow(folder.path());
        window->SetBaseUrl(server->baseUrl(QStringLiteral("delay300")));
        if (large) {
            window->LoadDocument(path);
            if (settled)
                ui(*window).richEdit()->document()->documentLayout()->documentSize();
        } else {
            RichText text;
            CharFormat plain, bold;
            bold.bold = true;
            for (int i = 0; i < 12; ++i) {
                text.append(QStringLiteral("Teil %1").arg(i + 1), bold);
                text.append(QStringLiteral("\nEin kurzer Abschnitt über Brücken.\n"), plain);
            }
            ui(*window).richEdit()->SetRichText(text);
            window->RebuildSections();
        }
        // The run writes beside the document: into the temporary folder.
        window->SetDocumentPath(folder.path() + u'/', QStringLiteral("Doc"));
        CReportCtrl* list = ui(*window).sectionList();
        for (int row = 0; row < 12; ++row)
            list->SetCheck(row, true);
        spinUntil([] { return false; }, 50);
        PauseProbe probe;
        probe.start();
        window->OnBnClickedOk();
        const bool ended = spinUntil([&] { return !window->IsConverting(); }, 60000);
        // The window's work after the run (list refill) belongs to the run.
        spinUntil([] { return false; }, 20);
        const double pause = probe.stop();
        if (!ended || server->requests().isEmpty()) {
            state.SkipWithError("the run did not end");
            return;
        }
        state.SetIterationTime(pause / 1e3);
    }
    state.counters["sections"] = 12;
}

// Loading a document of 10 or 25 MB into the shown window (as "Laden" does).
void BM_PauseLoadingDocument(benchmark::State& state) {
    const qsizetype megabytes = state.range(0);
    const QString path = documentFile(*documents, megabytes * 1000 * 1000,
                                      QStringLiteral("Dokument%1MB").arg(megabytes));
    for (auto _ : state) {
        QTemporaryDir folder;
        auto window = shownWindow(folder.path());
        PauseProbe probe;
        probe.start();
        bool loaded = false;
        QTimer::singleShot(0, window.get(), [&] { loaded = window->LoadDocument(path); });
        spinUntil([&] { return loaded; }, 60000);
        spinUntil([] { return false; }, 20);
        const double pause = probe.stop();
        if (!loaded) {
            state.SkipWithError("the document did not load");
            return;
        }
        state.SetIterationTime(pause / 1e3);
        state.counters["sections"] = double(g_textSegments.size());
    }
}

// "Hörbuch" over megabytes/8 sections, each answered with 8 MB of MP3.
void BM_PauseWritingAudiobook(benchmark::State& state) {
    const int sections = int(state.range(0) / 8);
    TtsTestServer bookServer;
    bookServer.setMp3(answerFile(*documents));
    if (!bookServer.start()) {
        state.SkipWithError("the test server did not start");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir folder;
        auto window = shownWindow(folder.path());
        window->SetBaseUrl(bookServer.baseUrl(QStringLiteral("mp3")));
        RichText text;
        CharFormat plain, bold;
        bold.bold = true;
        for (int i = 0; i < sections; ++i) {
            text.append(QStringLiteral("Teil %1").arg(i + 1), bold);
            text.append(QStringLiteral("\nKurz.\n"), plain);
        }
        ui(*window).richEdit()->SetRichText(text);
        window->RebuildSections();
        window->SetDocumentPath(folder.path() + u'/', QStringLiteral("Doc"));
        spinUntil([] { return false; }, 50);
        const qint64 peakBefore = peakBytes();
        PauseProbe probe;
        probe.start();
        ui(*window).audiobookButton()->click();
        const bool ended = spinUntil([&] { return !window->IsConverting(); }, 1200000);
        spinUntil([] { return false; }, 20);
        const double pause = probe.stop();
        const qint64 book = QFile(folder.filePath(QStringLiteral("Doc.mp3"))).size();
        if (!ended || book < qint64(sections) * (qint64(7) << 20)) {
            state.SkipWithError("the book was not written");
            return;
        }
        state.SetIterationTime(pause / 1e3);
        state.counters["book_MB"] = double(book) / (1 << 20);
        state.counters["peak_growth_MB"] = double(peakBytes() - peakBefore) / (1 << 20);
    }
}

// Loading a document of many short sections into the shown window: the
// time from the start of the load to its end (read, scan, list).
void BM_LoadScanList(benchmark::State& state) {
    const int sections = int(state.range(0));
    const QString path = sectionsFile(*documents, sections);
    double pause = 0;
    double rescanMs = 0;
    double loadMs = 0;
    for (auto _ : state) {
        QTemporaryDir folder;
        auto window = shownWindow(folder.path());
        PauseProbe probe;
        probe.start();
        QElapsedTimer clock;
        bool loaded = false;
        qint64 loadNs = 0;
        QTimer::singleShot(0, window.get(), [&] {
            clock.start();
            loaded = window->LoadDocument(path);
            loadNs = clock.nsecsElapsed();
        });
        spinUntil([&] { return loaded; }, 600000);
        pause = probe.stop();
        if (!loaded || int(g_textSegments.size()) != sections ||
            ui(*window).sectionList()->GetItemCount() != sections) {
            state.SkipWithError("the document did not load with every section");
            return;
        }
        loadMs = double(loadNs) / 1e6;
        state.SetIterationTime(loadMs / 1e3);
        clock.start();
        window->RebuildSections(false);
        rescanMs = double(clock.nsecsElapsed()) / 1e6;
    }
    state.counters["sections"] = sections;
    state.counters["us_per_section"] = loadMs * 1000.0 / sections;
    state.counters["pause_ms"] = pause;
    state.counters["rescan_us_per_section"] = rescanMs * 1000.0 / sections;
}

// Every row ticked, a run started and stopped at once: the plan of every
// section, clearing the ticks and refilling the list after the run.
void BM_TickAndRun(benchmark::State& state) {
    const int sections = int(state.range(0));
    const QString path = sectionsFile(*documents, sections);
    for (auto _ : state) {
        QTemporaryDir folder;
        auto window = shownWindow(folder.path());
        bool loaded = false;
        QTimer::singleShot(0, window.get(), [&] { loaded = window->LoadDocument(path); });
        spinUntil([&] { return loaded; }, 600000);
        window->SetDocumentPath(folder.path() + u'/', QStringLiteral("Doc"));
        window->SetBaseUrl(server->baseUrl(QStringLiteral("delay300")));
        // The editor's layout is complete first: it is no part of the case.
        ui(*window).richEdit()->document()->documentLayout()->documentSize();
        QElapsedTimer clock;
        clock.start();
        CReportCtrl* list = ui(*window).sectionList();
        for (int row = 0; row < list->GetItemCount(); ++row)
            list->SetCheck(row, true);
        window->OnBnClickedOk();
        window->OnBnClickedOk(); // "Stopp"
        const bool ended = spinUntil([&] { return !window->IsConverting(); }, 600000);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (!loaded || !ended || list->GetCheck(0) != 0) {
            state.SkipWithError("the run did not end with every row unticked");
            return;
        }
        state.SetIterationTime(ms / 1e3);
        state.counters["us_per_section"] = ms * 1000.0 / sections;
    }
    state.counters["sections"] = sections;
}

void registerAll() {
    const auto stats = [](benchmark::internal::Benchmark* b) {
        b->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->ComputeStatistics("min", minimum)
            ->ReportAggregatesOnly(true);
    };
    stats(benchmark::RegisterBenchmark("BM_StartEmpty", BM_StartEmpty));
    stats(benchmark::RegisterBenchmark("BM_StartDocument", BM_StartDocument)->Arg(1)->Arg(10));
    stats(benchmark::RegisterBenchmark("BM_PauseDuringRun", BM_PauseDuringRun)
              ->ArgName("document")
              ->DenseRange(0, 2));
    stats(benchmark::RegisterBenchmark("BM_PauseLoadingDocument", BM_PauseLoadingDocument)
              ->ArgName("MB")
              ->Arg(10)
              ->Arg(25));
    // The smaller book first: the peak only ever grows.
    stats(benchmark::RegisterBenchmark("BM_PauseWritingAudiobook", BM_PauseWritingAudiobook)
              ->ArgName("MB")
              ->Arg(256)
              ->Arg(1024)
              ->Repetitions(2));
    // Fewer repetitions: the earlier window took minutes for the largest.
    using Case = void (*)(benchmark::State&);
    const std::pair<const char*, Case> sectionCases[] = {{"BM_LoadScanList", BM_LoadScanList},
                                                         {"BM_TickAndRun", BM_TickAndRun}};
    for (const auto& [name, function] : sectionCases)
        stats(benchmark::RegisterBenchmark(name, function)
                  ->ArgName("sections")
                  ->Arg(5000)
                  ->Arg(20000)
                  ->Arg(50000)
                  ->Repetitions(3));
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--start") == 0)
        return startOnce(argc, argv);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    qputenv("SPRECHWERK_NO_KEYRING", "1");
    qputenv("OPENAI_API_KEY", "sk-bench");
    qputenv("SSL_CERT_FILE", TtsTestServer::caFile().toLocal8Bit());
    // Settings, the file association and caches go into a folder of their
    // own, for this process and the started ones.
    QTemporaryDir home;
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        qputenv(name, (home.path() + u'/' + QString::fromLatin1(name)).toLocal8Bit());
    QDir().mkpath(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    QFile::setPermissions(qEnvironmentVariable("XDG_RUNTIME_DIR"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QApplication app(argc, argv);
    DialogSeam::SetAnswering(true);
    QTemporaryDir files;
    documents = &files;
    TtsTestServer local;
    if (!local.start()) {
        std::fprintf(stderr, "test server: %s\n", qPrintable(local.errorString()));
        return 1;
    }
    server = &local;
    registerAll();
    // The machine is shared: seven starts each unless told otherwise.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=7";
    if (std::none_of(args.begin(), args.end(), [](const char* a) {
            return std::strncmp(a, "--benchmark_repetitions", 23) == 0;
        }))
        args.push_back(repetitions);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
