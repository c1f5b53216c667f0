#include "files/ui/DocumentLoader.h"

#include <QTextDocument>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

DocumentLoader::DocumentLoader(QObject* parent) : QObject(parent) {
    // A forgotten load may still be reading when the next one starts.
    m_pool.setMaxThreadCount(2);
}

DocumentLoader::~DocumentLoader() {
    Cancel();
    m_pool.waitForDone();
}

void DocumentLoader::Start(const QString& path, std::optional<int> sizeTwips,
                           const RichEditor::DocumentStyle& style, const QStringList& voices) {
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
    watcher->setFuture(
        QtConcurrent::run(&m_pool, [path, sizeTwips, style, voices, cancelled, home] {
            const auto stop = [&cancelled] { return cancelled->load(); };
            auto loaded = std::make_shared<Loaded>();
            Result& result = loaded->result;
            result.path = path;
            result.read = DocumentFile::Read(path, &result.failure, &result.failureMessage,
                                             {sizeTwips, stop, voices});
            if (!result.read || stop())
                return loaded;
            loaded->document = RichEditor::BuildDocument(result.read->text, style, stop);
            // A read without the editor's text is no document to show.
            if (!loaded->document) {
                result.read.reset();
                return loaded;
            }
            // The document lives on the thread that shows it.
            loaded->document->moveToThread(home);
            return loaded;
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
    return m_result ? std::exchange(m_result->result, Result()) : Result();
}

std::unique_ptr<QTextDocument> DocumentLoader::TakeDocument() {
    std::unique_ptr<QTextDocument> document;
    if (m_result) {
        document = std::move(m_result->document);
        m_result.reset();
    }
    return document;
}
