#include "files/ui/DocumentLoader.h"

#include <QTextDocument>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

DocumentLoader::DocumentLoader(QObject* parent) : QObject(parent) {
    // A forgotten load may still be reading when the next one starts.
    m_pool.setMaxThreadCount(2);
}

DocumentLoader::~DocumentLoader() {
    Cancel();
    m_pool.waitForDone();
}

void DocumentLoader::Start(const QString& path, std::optional<int> sizeTwips,
                           const RichEditor::DocumentStyle& style) {
    Cancel();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_cancelled = cancelled;
    auto* watcher = new QFutureWatcher<Shared>(this);
    m_current = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        // A forgotten load's document goes with its watcher, on this thread.
        watcher->deleteLater();
        if (watcher != m_current)
            return;
        m_current = nullptr;
        m_result = watcher->result();
        emit finished();
    });
    QThread* const home = thread();
    watcher->setFuture(QtConcurrent::run(&m_pool, [path, sizeTwips, style, cancelled, home] {
        const auto stop = [&cancelled] { return cancelled->load(); };
        auto result = std::make_shared<Result>();
        result->path = path;
        result->read =
            DocumentFile::Read(path, &result->failure, &result->failureMessage, {sizeTwips, stop});
        if (!result->read || stop())
            return result;
        result->document = RichEditor::BuildDocument(result->read->text, style, stop);
        // The document lives on the thread that shows it.
        if (result->document)
            result->document->moveToThread(home);
        return result;
    }));
}

void DocumentLoader::Cancel() {
    if (m_cancelled)
        m_cancelled->store(true);
    m_cancelled.reset();
    m_current = nullptr;
    m_result.reset();
}

DocumentLoader::Result DocumentLoader::TakeResult() {
    Result result;
    if (m_result) {
        result = std::move(*m_result);
        m_result.reset();
    }
    return result;
}
