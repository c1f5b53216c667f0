#include "document/ui/RichEditor.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

namespace {

QString fromDocumentText(QString text) {
    for (QChar& ch : text) {
        if (ch == QChar::ParagraphSeparator || ch == QChar::LineSeparator)
            ch = u'\n';
    }
    return text;
}

} // namespace

RichEditor::RichEditor(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(true);
    setLineWrapMode(QTextEdit::WidgetWidth);
    QFont font = document()->defaultFont();
    font.setPointSizeF(CharFormat::kDefaultSizeTwips / 20.0);
    document()->setDefaultFont(font);

    watchDocument();
    // How often a selection waiting for the layout looks whether it is there.
    m_layoutWatch = new QTimer(this);
    m_layoutWatch->setInterval(20);
    connect(m_layoutWatch, &QTimer::timeout, this, &RichEditor::selectPendingIfLaidOut);
    connect(this, &QTextEdit::cursorPositionChanged, this, &RichEditor::onSelectionMoved);
    connect(this, &QTextEdit::selectionChanged, this, &RichEditor::onSelectionMoved);
}

void RichEditor::watchDocument() {
    m_watch = connect(document(), &QTextDocument::contentsChange, this, [this](int, int, int) {
        m_text.reset();
        if (m_eventsEnabled)
            emit changed();
    });
    // The document compares its undo steps with the unchanged state itself,
    // after each change's contentsChange.
    m_watchModified =
        connect(document(), &QTextDocument::modificationChanged, this, [this](bool modified) {
            if (m_eventsEnabled)
                emit modificationChanged(modified);
        });
}

void RichEditor::MarkUnmodified() {
    document()->setModified(false);
}

void RichEditor::onSelectionMoved() {
    const CharRange now = GetSel();
    if (now == m_lastSelection)
        return;
    m_lastSelection = now;
    if (m_eventsEnabled)
        emit selChanged();
}

int RichEditor::GetTextLength() const {
    return document()->characterCount() - 1;
}

CharRange RichEditor::GetSel() const {
    const QTextCursor cursor = textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd()};
}

void RichEditor::SetSel(int cpMin, int cpMax) {
    m_pendingSelection.reset();
    select(cpMin, cpMax);
}

void RichEditor::select(int cpMin, int cpMax) {
    const int length = GetTextLength();
    QTextCursor cursor = textCursor();
    if (cpMin < 0) {
        // Removing the selection leaves the caret where the selection ended.
        if (!cursor.hasSelection())
            return;
        cursor.setPosition(cursor.position());
    } else {
        if (cpMax < 0)
            cpMax = length;
        cpMin = std::min(cpMin, length);
        cpMax = std::min(cpMax, length);
        if (cursor.anchor() == cpMin && cursor.position() == cpMax)
            return; // keeps the format chosen for what is typed next
        cursor.setPosition(cpMin);
        cursor.setPosition(cpMax, QTextCursor::KeepAnchor);
    }
    setTextCursor(cursor);
}

QString RichEditor::GetSelText() const {
    return fromDocumentText(textCursor().selectedText());
}

QTextCharFormat RichEditor::formatOfCharacter(int position) const {
    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid())
        return {};
    if (position == block.position() + block.length() - 1) {
        // A paragraph break's format is kept as the next block's char format.
        const QTextBlock next = block.next();
        return next.isValid() ? next.charFormat() : block.charFormat();
    }
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (position >= fragment.position() && position < fragment.position() + fragment.length())
            return fragment.charFormat();
    }
    return block.charFormat();
}

template <typename Visit> void RichEditor::forEachRun(int start, int end, Visit visit) const {
    if (start >= end)
        return;
    for (QTextBlock block = document()->findBlock(start); block.isValid(); block = block.next()) {
        if (block.position() >= end)
            break;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int a = std::max(start, fragment.position());
            const int b = std::min(end, fragment.position() + fragment.length());
            if (a < b)
                visit(fragment.text().mid(a - fragment.position(), b - a), fragment.charFormat());
        }
        const int separator = block.position() + block.length() - 1;
        const QTextBlock next = block.next();
        if (next.isValid() && separator >= start && separator < end)
            visit(QStringLiteral("\n"), next.charFormat());
    }
}

RichEditor::EditFormat RichEditor::GetSelectionCharFormat() const {
    const QTextCursor cursor = textCursor();
    EditFormat result;
    if (!cursor.hasSelection()) {
        const CharFormat f = ToCharFormat(cursor.charFormat());
        result.mask = MaskBold | MaskItalic | MaskSize;
        result.effects = (f.bold ? EffectBold : 0u) | (f.italic ? EffectItalic : 0u);
        result.yHeight = f.sizeTwips;
        return result;
    }
    bool first = true;
    CharFormat head;
    bool boldSame = true, italicSame = true, sizeSame = true;
    forEachRun(cursor.selectionStart(), cursor.selectionEnd(),
               [&](const QString&, const QTextCharFormat& format) {
                   const CharFormat f = ToCharFormat(format);
                   if (first) {
                       head = f;
                       first = false;
                       return;
                   }
                   boldSame = boldSame && f.bold == head.bold;
                   italicSame = italicSame && f.italic == head.italic;
                   sizeSame = sizeSame && f.sizeTwips == head.sizeTwips;
               });
    result.mask =
        (boldSame ? MaskBold : 0u) | (italicSame ? MaskItalic : 0u) | (sizeSame ? MaskSize : 0u);
    result.effects = (head.bold ? EffectBold : 0u) | (head.italic ? EffectItalic : 0u);
    result.yHeight = head.sizeTwips;
    return result;
}

void RichEditor::SetSelectionCharFormat(const EditFormat& format) {
    QTextCharFormat change;
    if (format.mask & MaskBold)
        change.setFontWeight((format.effects & EffectBold) ? QFont::Bold : QFont::Normal);
    if (format.mask & MaskItalic)
        change.setFontItalic((format.effects & EffectItalic) != 0);
    if (format.mask & MaskSize)
        change.setFontPointSize(format.yHeight / 20.0);
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) {
        cursor.mergeCharFormat(change);
    } else {
        // On a caret the format applies to what is typed next.
        mergeCurrentCharFormat(change);
    }
}

void RichEditor::ReplaceSel(const QString& text) {
    QTextCursor cursor = textCursor();
    const QTextCharFormat format =
        cursor.hasSelection() ? formatOfCharacter(cursor.selectionStart()) : cursor.charFormat();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            cursor.insertBlock(cursor.blockFormat(), format);
        if (!lines[i].isEmpty())
            cursor.insertText(lines[i], format);
    }
    cursor.endEditBlock();
    setTextCursor(cursor);
}

void RichEditor::HideSelection(bool hide) {
    if (!hide)
        ensureCursorVisible();
}

void RichEditor::SetRedraw(bool redraw) {
    viewport()->setUpdatesEnabled(redraw);
    if (redraw)
        viewport()->repaint();
}

QString RichEditor::GetText() const {
    // Kept until the text changes: a run reads the whole text when it
    // starts and again when it ends, which for a book is a copy of megabytes.
    if (!m_text || m_text->size() != GetTextLength()) {
        QString text = fromDocumentText(document()->toRawText());
        text.truncate(GetTextLength());
        m_text = std::move(text);
    }
    return *m_text;
}

void RichEditor::SetText(const QString& text) {
    m_pendingSelection.reset();
    m_text.reset();
    const bool events = m_eventsEnabled;
    m_eventsEnabled = false;
    setPlainText(text);
    m_eventsEnabled = events;
}

RichText RichEditor::GetRichText() const {
    RichText result;
    forEachRun(0, GetTextLength(), [&result](const QString& text, const QTextCharFormat& format) {
        result.append(fromDocumentText(text), ToCharFormat(format));
    });
    return result;
}

void RichEditor::SetRichText(const RichText& text) {
    AdoptDocument(BuildDocument(text, Style()));
}

RichEditor::DocumentStyle RichEditor::Style() const {
    const QTextDocument* const shown = document();
    return {shown->defaultFont(), shown->defaultTextOption(), shown->documentMargin(),
            shown->indentWidth()};
}

std::unique_ptr<QTextDocument> RichEditor::BuildDocument(const RichText& text,
                                                         const DocumentStyle& style,
                                                         const std::function<bool()>& stop) {
    // The text goes into a document of its own that then replaces the
    // editor's: the editor lays a new document out step by step while the
    // window goes on, where an edit of the shown one would be laid out at
    // once (seconds for a long text).
    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(style.font);
    document->setDefaultTextOption(style.option);
    document->setDocumentMargin(style.margin);
    document->setIndentWidth(style.indentWidth);
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document.get());
    cursor.beginEditBlock();
    const QString& all = text.text();
    int pos = 0;
    int sinceLook = 0;
    for (const RichText::Run& run : text.runs()) {
        const QTextCharFormat format = ToTextCharFormat(run.format);
        const int end = pos + run.length;
        int from = pos;
        for (int i = pos; i < end; ++i) {
            if (all[i] == u'\n') {
                if (i > from)
                    cursor.insertText(all.mid(from, i - from), format);
                cursor.insertBlock(QTextBlockFormat(), format);
                from = i + 1;
            }
        }
        if (end > from)
            cursor.insertText(all.mid(from, end - from), format);
        sinceLook += run.length;
        pos = end;
        if (stop && sinceLook >= 65536) {
            sinceLook = 0;
            if (stop())
                return nullptr;
        }
    }
    cursor.endEditBlock();
    return document;
}

void RichEditor::AdoptDocument(std::unique_ptr<QTextDocument> document,
                               std::optional<QString> text) {
    const bool events = m_eventsEnabled;
    m_eventsEnabled = false;
    m_pendingSelection.reset();
    QTextDocument* const old = this->document();
    QTextDocument* const fresh = document.release();
    fresh->setParent(this);
    fresh->setUndoRedoEnabled(true);
    // Documents this editor made go with the next one; the first one
    // belongs to the editor's text control, which deletes it itself.
    const bool ours = old->parent() == this;
    disconnect(m_watch);
    disconnect(m_watchModified);
    setDocument(fresh);
    // Building it was no change of the text.
    fresh->setModified(false);
    watchDocument();
    // A long text takes a while to go; not in the same turn of the event
    // loop as the new one's first layout.
    if (ours)
        old->deleteLater();
    m_lastSelection = CharRange{-1, -1};
    setTextCursor(QTextCursor(fresh));
    m_text = std::move(text);
    m_eventsEnabled = events;
}

bool RichEditor::isLaidOut(const QTextBlock& block) const {
    return !block.isValid() || block.layout()->lineCount() > 0;
}

void RichEditor::SelectWhenLaidOut(const CharRange& range) {
    m_pendingSelection = range;
    selectPendingIfLaidOut();
}

void RichEditor::selectPendingIfLaidOut() {
    if (!m_pendingSelection) {
        m_layoutWatch->stop();
        return;
    }
    const int length = GetTextLength();
    const int cpMin = std::clamp(m_pendingSelection->cpMin, 0, length);
    const int cpMax = std::clamp(m_pendingSelection->cpMax, cpMin, length);
    const QTextBlock first = document()->findBlock(cpMin);
    const QTextBlock last = document()->findBlock(cpMax);
    // A hidden editor has no layout to wait for.
    if (isVisible() && !isLaidOut(first == last ? last : document()->lastBlock())) {
        if (first != last && isLaidOut(first) && GetSel() != CharRange{cpMin, cpMin})
            select(cpMin, cpMin);
        m_layoutWatch->start();
        return;
    }
    m_pendingSelection.reset();
    m_layoutWatch->stop();
    select(cpMin, cpMax);
}

void RichEditor::HoldInput(bool hold) {
    if (hold == m_holdingInput)
        return;
    m_holdingInput = hold;
    if (hold)
        return;
    std::vector<std::unique_ptr<QKeyEvent>> held = std::move(m_heldKeys);
    m_heldKeys.clear();
    for (const std::unique_ptr<QKeyEvent>& key : held) {
        // A new hold (another load) keeps the rest for later, in order.
        if (m_holdingInput) {
            m_heldKeys.push_back(std::unique_ptr<QKeyEvent>(key->clone()));
            continue;
        }
        QCoreApplication::sendEvent(this, key.get());
    }
}

int RichEditor::LineFromChar(int position) const {
    position = std::clamp(position, 0, GetTextLength());
    const QTextBlock target = document()->findBlock(position);
    // The lines are known only where the text is laid out.
    if (target.isValid())
        document()->documentLayout()->blockBoundingRect(target);
    int line = 0;
    for (QTextBlock block = document()->begin(); block.isValid() && block != target;
         block = block.next())
        line += std::max(1, block.layout()->lineCount());
    if (target.isValid() && target.layout()->lineCount() > 0) {
        const QTextLine textLine =
            target.layout()->lineForTextPosition(position - target.position());
        if (textLine.isValid())
            line += textLine.lineNumber();
    }
    return line;
}

int RichEditor::GetFirstVisibleLine() const {
    return LineFromChar(cursorForPosition(QPoint(1, 1)).position());
}

int RichEditor::lineTop(int line) const {
    int seen = 0;
    QTextBlock last;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        last = block;
        const int count = std::max(1, block.layout()->lineCount());
        if (line < seen + count) {
            const QRectF rect = document()->documentLayout()->blockBoundingRect(block);
            const QTextLine textLine = block.layout()->lineAt(line - seen);
            return static_cast<int>(rect.top() + (textLine.isValid() ? textLine.y() : 0));
        }
        seen += count;
    }
    return last.isValid()
               ? static_cast<int>(document()->documentLayout()->blockBoundingRect(last).bottom())
               : 0;
}

void RichEditor::LineScroll(int lines) {
    const int target = std::max(0, GetFirstVisibleLine() + lines);
    verticalScrollBar()->setValue(lineTop(target));
}

CharFormat RichEditor::ToCharFormat(const QTextCharFormat& format) {
    CharFormat result;
    result.bold = format.fontWeight() >= QFont::DemiBold;
    result.italic = format.fontItalic();
    const double points = format.fontPointSize();
    if (points > 0)
        result.sizeTwips = qRound(points * 20);
    return result;
}

QTextCharFormat RichEditor::ToTextCharFormat(const CharFormat& format) {
    QTextCharFormat result;
    result.setFontWeight(format.bold ? QFont::Bold : QFont::Normal);
    result.setFontItalic(format.italic);
    result.setFontPointSize(format.sizeTwips / 20.0);
    return result;
}

void RichEditor::mousePressEvent(QMouseEvent* event) {
    // The user's click wins over a selection still waiting for the layout.
    m_pendingSelection.reset();
    QTextEdit::mousePressEvent(event);
}

void RichEditor::keyPressEvent(QKeyEvent* event) {
    if (m_holdingInput) {
        m_heldKeys.push_back(std::unique_ptr<QKeyEvent>(event->clone()));
        event->accept();
        return;
    }
    m_pendingSelection.reset();
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (m_eventsEnabled)
        emit keyFilter(event->key());
    if (enter && (event->modifiers() & Qt::ShiftModifier)) {
        // Shift+Enter would make a line break inside the paragraph; the
        // document knows only paragraph breaks.
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier,
                        event->text());
        QTextEdit::keyPressEvent(&plain);
        return;
    }
    QTextEdit::keyPressEvent(event);
}
