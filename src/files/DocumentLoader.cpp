#include "files/DocumentLoader.h"

#include "document/SectionScanner.h"
#include "files/RtfReader.h"
#include "files/SpeedGroups.h"

#include <QtConcurrent/QtConcurrentRun>

#include <limits>

namespace {

using Cancelled = std::shared_ptr<std::atomic<bool>>;

DocumentLoader::Result read(const QString& path, std::optional<int> sizeTwips,
                            const Cancelled& cancelled) {
    DocumentLoader::Result result;
    result.path = path;
    const auto stopped = [&cancelled] { return cancelled && cancelled->load(); };
    const std::optional<QByteArray> bytes = DocumentFile::ReadAll(path, &result.failure);
    if (!bytes || stopped())
        return result;
    std::optional<RichText> text = RtfReader::read(*bytes);
    if (!text) {
        result.failure = DocumentFile::ReadFailure::NotRtf;
        return result;
    }
    if (stopped())
        return result;
    // The sections are found in the text the editor will report, so that
    // their positions and titles are the editor's.
    text->unifyLineBreaks();
    // Blank titles are made plain and the text scanned again, as a rescan
    // in the window does.
    SectionScanner::Result scan = SectionScanner::Scan(*text);
    while (!scan.unbolded.empty())
        scan = SectionScanner::Scan(*text);
    result.fileSpeeds.assign(scan.segments.size(), std::numeric_limits<double>::quiet_NaN());
    SpeedGroups::apply(*bytes, result.fileSpeeds);
    if (sizeTwips)
        text->applyFormat(0, text->length(),
                          [size = *sizeTwips](CharFormat& f) { f.sizeTwips = size; });
    result.text = std::move(*text);
    result.segments = std::move(scan.segments);
    return result;
}

} // namespace

DocumentLoader::DocumentLoader(QObject* parent) : QObject(parent) {
    // A forgotten read may still be parsing when the next one starts.
    m_pool.setMaxThreadCount(2);
}

DocumentLoader::~DocumentLoader() {
    Cancel();
    m_pool.waitForDone();
}

DocumentLoader::Result DocumentLoader::Read(const QString& path, std::optional<int> sizeTwips) {
    return read(path, sizeTwips, nullptr);
}

void DocumentLoader::Start(const QString& path, std::optional<int> sizeTwips) {
    Cancel();
    m_cancelled = std::make_shared<std::atomic<bool>>(false);
    auto* watcher = new QFutureWatcher<Result>(this);
    m_current = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (watcher != m_current)
            return;
        m_current = nullptr;
        m_result = watcher->future().takeResult();
        emit finished();
    });
    watcher->setFuture(QtConcurrent::run(&m_pool, [path, sizeTwips, cancelled = m_cancelled] {
        return read(path, sizeTwips, cancelled);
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
    Result result = m_result ? std::move(*m_result) : Result{};
    m_result.reset();
    return result;
}
