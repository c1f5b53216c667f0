// Start-up and responsiveness of the window.
//
//   bench_startup [RUNS]
//
// Time from main() to the first painted main window, with no document, a
// 1 MB and a 10 MB document on the command line, and to the first moment
// the window's event loop answers (a responsive window); each measured in
// a fresh process (this program started again with --child), RUNS times
// (default 5), median and worst. Then the longest pause of the window's
// event loop during a 12-section run with 4 requests at once against the
// local HTTPS test server, and while a 10 MB document is loaded.
//
// Goals: empty window under 300 ms, 10 MB responsive under 1 s, pauses
// under 50 ms. Runs headless (offscreen) unless QT_QPA_PLATFORM says
// otherwise; the processes keep their settings in a temporary folder.
#include "TtsTestServer.h"
#include "WindowControls.h"
#include "app/FileAssociation.h"
#include "app/ui/CTalvoraApp.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"
#include "controls/ui/CReportCtrl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// An RTF document of about `bytes` bytes, or of `sections` sections: each a
// bold title, an italic voice and 20 paragraphs of German text.
QByteArray document(qsizetype bytes, int sections = std::numeric_limits<int>::max()) {
    const QByteArray paragraph =
        "Die Br\\'fccke \\'fcber den Flu\\'df war alt, und die f\\'fcnf M\\'e4dchen gingen "
        "langsam hin\\'fcber, w\\'e4hrend der Wind die Bl\\'e4tter von den B\\'e4umen "
        "trieb und die Sonne hinter den H\\'fcgeln verschwand.\\par\n";
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs24\n";
    for (int section = 1; rtf.size() < bytes && section <= sections; ++section) {
        rtf += "{\\b Kapitel " + QByteArray::number(section) + "}\\par\n{\\i nova}\\par\n";
        for (int i = 0; i < 20; ++i)
            rtf += paragraph;
    }
    return rtf + "}";
}

// --child: one start-up, as the program's main() does it.
int child(int argc, char** argv, Clock::time_point start) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("sprechwerk"));
    QApplication::setApplicationDisplayName(QStringLiteral("Sprechwerk"));
    QString desktopId = FileAssociation::DesktopId();
    desktopId.chop(int(sizeof ".desktop") - 1);
    QApplication::setDesktopFileName(desktopId);

    double painted = -1;
    double responsive = -1;
    struct Probe : QObject {
        std::function<bool(QObject*, QEvent*)> filter;
        bool eventFilter(QObject* o, QEvent* e) override { return filter(o, e); }
    } probe;
    probe.filter = [&](QObject* object, QEvent* event) {
        if (painted < 0 && event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(object);
            auto* window = widget ? qobject_cast<CTalvoraDlg*>(widget->window()) : nullptr;
            if (window) {
                painted = msSince(start);
                // The first event the loop gets to after the painting.
                QTimer::singleShot(0, window, [&, window] {
                    responsive = msSince(start);
                    window->done(QDialog::Rejected);
                });
            }
        }
        return false;
    };
    app.installEventFilter(&probe);
    QStringList arguments{QApplication::applicationFilePath()};
    if (argc > 2)
        arguments << QString::fromLocal8Bit(argv[2]);
    theApp.InitInstance(arguments);
    std::printf("%.1f %.1f\n", painted, responsive);
    return painted < 0 ? 1 : 0;
}

struct Figures {
    double medianPaint = 0, worstPaint = 0, medianResponsive = 0, worstResponsive = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

bool startUps(const QString& document, int runs, const QTemporaryDir& home, Figures* figures) {
    std::vector<double> paint, responsive;
    for (int i = 0; i < runs; ++i) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("OPENAI_API_KEY", "sk-bench");
        env.insert("SPRECHWERK_NO_KEYRING", "1");
        env.insert("SDL_AUDIODRIVER", "dummy");
        if (!env.contains("QT_QPA_PLATFORM"))
            env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        QStringList arguments{QStringLiteral("--child")};
        if (!document.isEmpty())
            arguments << document;
        process.start(QCoreApplication::applicationFilePath(), arguments);
        if (!process.waitForFinished(120000) || process.exitCode() != 0) {
            std::fprintf(stderr, "start-up failed: %s\n",
                         process.readAllStandardError().constData());
            return false;
        }
        const QList<QByteArray> out = process.readAllStandardOutput().trimmed().split(' ');
        if (out.size() != 2)
            return false;
        paint.push_back(out[0].toDouble());
        responsive.push_back(out[1].toDouble());
    }
    figures->medianPaint = median(paint);
    figures->worstPaint = *std::max_element(paint.begin(), paint.end());
    figures->medianResponsive = median(responsive);
    figures->worstResponsive = *std::max_element(responsive.begin(), responsive.end());
    return true;
}

// The longest gap between two turns of the event loop while `until` is
// false, sampled by a 1 ms timer.
class PauseMeter : public QObject {
public:
    double longest = 0;
    void start() {
        m_clock.start();
        m_last = 0;
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const double now = m_clock.nsecsElapsed() / 1e6;
            longest = std::max(longest, now - m_last);
            m_last = now;
        });
        m_timer.start();
    }
    void stop() { m_timer.stop(); }

private:
    QElapsedTimer m_clock;
    double m_last = 0;
    QTimer m_timer;
};

void runUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

double pauseDuringRun(const QTemporaryDir& home) {
    TtsTestServer server;
    if (!server.start()) {
        std::fprintf(stderr, "test server: %s\n", qPrintable(server.errorString()));
        return -1;
    }
    qputenv("SSL_CERT_FILE", TtsTestServer::caFile().toLocal8Bit());
    QTemporaryDir out;
    CTalvoraDlg dlg;
    dlg.OnInitDialog();
    dlg.show();
    QFile file(out.filePath("Zwoelf.rtf"));
    file.open(QIODevice::WriteOnly);
    file.write(document(std::numeric_limits<qsizetype>::max(), 12));
    file.close();
    if (!dlg.LoadDocument(file.fileName()))
        return -1;
    dlg.SetApiKey(QStringLiteral("sk-bench"));
    dlg.SetBaseUrl(server.baseUrl(QStringLiteral("delay200")));
    CReportCtrl* list = ui(dlg).sectionList();
    for (int row = 0; row < list->GetItemCount(); ++row)
        list->SetCheck(row, true);
    std::printf("  (%d sections, PARALLEL 4, answers after 200 ms)\n", list->GetItemCount());
    PauseMeter meter;
    meter.start();
    runUntil([] { return false; }, 100);
    ui(dlg).okButton()->click();
    runUntil([&dlg] { return !dlg.IsConverting(); }, 60000);
    runUntil([] { return false; }, 100);
    meter.stop();
    Q_UNUSED(home);
    return meter.longest;
}

double pauseDuringLoad(const QString& path) {
    CTalvoraDlg dlg;
    dlg.OnInitDialog();
    dlg.show();
    PauseMeter meter;
    meter.start();
    runUntil([] { return false; }, 100);
    bool loaded = false;
    QTimer::singleShot(0, &dlg, [&] {
        dlg.OnDropFiles({path});
        loaded = true;
    });
    runUntil([&loaded] { return loaded; }, 60000);
    runUntil([] { return false; }, 200);
    meter.stop();
    return meter.longest;
}

} // namespace

int main(int argc, char** argv) {
    const Clock::time_point start = Clock::now();
    if (argc >= 2 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv, start);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    qputenv("OPENAI_API_KEY", "sk-bench");
    qputenv("SPRECHWERK_NO_KEYRING", "1");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
    QApplication app(argc, argv);
    DialogSeam::SetAnswering(true);
    const int runs = argc >= 2 ? std::max(1, atoi(argv[1])) : 5;

    const QString oneMb = home.filePath("Ein_MB.rtf");
    const QString tenMb = home.filePath("Zehn_MB.rtf");
    for (const auto& [path, size] : {std::pair{oneMb, 1 << 20}, std::pair{tenMb, 10 << 20}}) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(document(size)) < 0)
            return 1;
    }

    std::printf("Start-up, from main() (%d runs each; median / worst, ms; platform %s)\n", runs,
                qPrintable(QGuiApplication::platformName()));
    std::printf("%-16s %18s %18s\n", "document", "first paint", "responsive");
    for (const auto& [name, path] :
         {std::pair{"none", QString()}, std::pair{"1 MB", oneMb}, std::pair{"10 MB", tenMb}}) {
        Figures f;
        if (!startUps(path, runs, home, &f))
            return 1;
        std::printf("%-16s %8.0f / %-7.0f %8.0f / %-7.0f\n", name, f.medianPaint, f.worstPaint,
                    f.medianResponsive, f.worstResponsive);
    }
    std::printf("Goals: empty window under 300 ms, 10 MB responsive under 1000 ms\n\n");

    std::printf("Longest pause of the window's event loop (ms; goal under 50)\n");
    std::printf("  12-section run, 4 at once: %.1f\n", pauseDuringRun(home));
    std::printf("  loading a 10 MB document:  %.1f\n", pauseDuringLoad(tenMb));
    return 0;
}
