#pragma once

#include "text/RichText.h"

#include <QObject>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <memory>

class RichEditor;

// Puts a long formatted text into the editor a few milliseconds at a time:
// the text is built in a document of its own, one step per turn of the
// event loop, and the editor shows it once it is complete (RichEditor::
// AdoptDocument). Until then the editor shows what it showed before.
class RichEditorFiller : public QObject {
    Q_OBJECT

public:
    RichEditorFiller(RichEditor& editor, RichText text, QObject* parent = nullptr);
    // An unfinished document is dropped; the editor keeps its text.
    ~RichEditorFiller() override;

    // The first step comes at the next turn of the event loop.
    void Start();
    // No further step: the editor keeps its text.
    void Stop();
    bool IsDone() const { return !m_document; }

    // How long one step may take; the window answers in between.
    static constexpr int kStepMs = 8;

signals:
    // The editor shows the new text now.
    void filled();

private:
    // Adds text until the step's time is up; true when all of it is in.
    bool fill(qint64 budgetMs);
    void step();

    RichEditor& m_editor;
    const RichText m_text;
    std::unique_ptr<QTextDocument> m_document;
    QTextCursor m_cursor;
    size_t m_run = 0;   // the run being added
    int m_runStart = 0; // its first position
    int m_runDone = 0;  // its characters already in
    QTextCharFormat m_format;
    QTimer m_timer;
};
