#pragma once

#include "document/ui/RichEditor.h"
#include "files/DocumentFile.h"

#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <optional>

class QTextDocument;

// Loads a document file for the editor on a worker thread: reads and scans
// it (DocumentFile::Read) and builds the editor's document from its text, so
// that the window only has to show the result (RichEditor::AdoptDocument).
// The editor's document waits here until the window takes it.
class DocumentLoader : public QObject {
    Q_OBJECT

public:
    struct Result {
        QString path;
        // Nothing when the file could not be read; then failure says why and
        // failureMessage says it in German, naming the file.
        std::optional<DocumentFile::Loaded> read;
        DocumentFile::ReadFailure failure = DocumentFile::ReadFailure::None;
        QString failureMessage;
    };

    explicit DocumentLoader(QObject* parent = nullptr);
    // Waits for a load under way to reach its next step and drops it.
    ~DocumentLoader() override;

    // Loads path on the worker, in the editor's style; finished() follows.
    // sizeTwips, when given, is the font size of every character; voices
    // are the names an imported chapter's voice marker may give. A load
    // under way is forgotten (it stops at its next step).
    void Start(const QString& path, std::optional<int> sizeTwips,
               const RichEditor::DocumentStyle& style, const QStringList& voices);
    // Forgets the load under way: no finished() for it.
    void Cancel();
    bool IsLoading() const { return m_current != nullptr; }
    // The result of the load that finished(); once.
    Result TakeResult();
    // The editor's text the load that finished() built from what it read,
    // belonging to the loader's thread; once, and nothing when the read
    // failed or a newer load has started since.
    std::unique_ptr<QTextDocument> TakeDocument();

signals:
    void finished();

private:
    struct Loaded {
        Result result;
        std::unique_ptr<QTextDocument> document;
    };
    using Shared = std::shared_ptr<Loaded>;
    QThreadPool m_pool;
    QFutureWatcher<Shared>* m_current = nullptr;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
    Shared m_result;
};
