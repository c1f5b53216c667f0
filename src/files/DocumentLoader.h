#pragma once

#include "document/TextSegment.h"
#include "files/DocumentFile.h"
#include "text/RichText.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

// Reads a document file for the window on a worker thread: the bytes, the
// RTF, the sections and the speeds of the file's groups. The window is left
// with showing the result, so a book of many megabytes never holds the
// event loop up while it is read.
class DocumentLoader : public QObject {
    Q_OBJECT

public:
    struct Result {
        QString path;
        // None when the document was read; then the rest holds it.
        DocumentFile::ReadFailure failure = DocumentFile::ReadFailure::None;
        // The text as the editor will hold it: line ends unified, blank
        // titles no longer bold (as the scanner leaves them), and, when the
        // read was asked for a font size, every character in that size.
        RichText text;
        // The sections of text, every speed 1.0.
        std::vector<TextSegment> segments;
        // The speed the file's groups give each section; NaN for a section
        // no group names (it keeps the speed the window gives it).
        std::vector<double> fileSpeeds;

        bool ok() const { return failure == DocumentFile::ReadFailure::None; }
    };

    explicit DocumentLoader(QObject* parent = nullptr);
    // Waits for a read under way to reach its next step; its result is dropped.
    ~DocumentLoader() override;

    // What a load reads, on the calling thread. sizeTwips, when given, is
    // the font size of every character.
    static Result Read(const QString& path, std::optional<int> sizeTwips = std::nullopt);

    // Reads path on the worker; finished() follows on this object's thread.
    // A read under way is forgotten (it stops at its next step).
    void Start(const QString& path, std::optional<int> sizeTwips = std::nullopt);
    // Forgets the read under way: no finished() for it.
    void Cancel();
    bool IsReading() const { return m_current != nullptr; }
    // The result of the read that finished(); once.
    Result TakeResult();

signals:
    void finished();

private:
    QThreadPool m_pool;
    QFutureWatcher<Result>* m_current = nullptr;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
    std::optional<Result> m_result;
};
