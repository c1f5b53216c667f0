#include "document/ui/RichEditorFiller.h"

#include "document/ui/RichEditor.h"

#include <QElapsedTimer>
#include <QTextDocument>

namespace {

// Characters added between two looks at the clock.
constexpr int kPiece = 8192;

} // namespace

RichEditorFiller::RichEditorFiller(RichEditor& editor, RichText text, QObject* parent)
    : QObject(parent), m_editor(editor), m_text(std::move(text)), m_document(editor.NewDocument()),
      m_cursor(m_document.get()) {
    m_cursor.beginEditBlock();
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &RichEditorFiller::step);
}

RichEditorFiller::~RichEditorFiller() = default;

void RichEditorFiller::Start() {
    if (m_document)
        m_timer.start();
}

void RichEditorFiller::Stop() {
    m_timer.stop();
    m_cursor = QTextCursor();
    m_document.reset();
}

bool RichEditorFiller::fill(qint64 budgetMs) {
    QElapsedTimer clock;
    clock.start();
    const std::vector<RichText::Run>& runs = m_text.runs();
    while (m_run < runs.size()) {
        const RichText::Run& run = runs[m_run];
        if (m_runDone == 0)
            m_format = RichEditor::ToTextCharFormat(run.format);
        const int piece = std::min(run.length - m_runDone, kPiece);
        RichEditor::AppendText(m_cursor, m_text.text(), m_runStart + m_runDone, piece, m_format);
        m_runDone += piece;
        if (m_runDone == run.length) {
            m_runStart += run.length;
            m_runDone = 0;
            ++m_run;
        }
        if (clock.elapsed() >= budgetMs)
            return m_run == runs.size();
    }
    return true;
}

void RichEditorFiller::step() {
    if (!m_document || !fill(kStepMs))
        return;
    m_timer.stop();
    m_cursor.endEditBlock();
    m_cursor = QTextCursor();
    m_editor.AdoptDocument(std::move(m_document));
    emit filled();
}
