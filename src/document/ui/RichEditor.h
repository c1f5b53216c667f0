#pragma once

#include "text/CharRange.h"
#include "text/RichText.h"

#include <QKeyEvent>
#include <QTextDocument>
#include <QTextEdit>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTextBlock;
class QTextCharFormat;
class QTimer;

// The document editor: a QTextEdit offering the operations the program works
// with, in character positions from 0 where a paragraph break counts as one
// character.
class RichEditor : public QTextEdit {
    Q_OBJECT

public:
    // Attributes of a character format change or query.
    enum FormatMask : unsigned { MaskBold = 1, MaskItalic = 2, MaskSize = 4 };
    enum FormatEffect : unsigned { EffectBold = 1, EffectItalic = 2 };

    // A character format as the editor reports or applies it: mask names
    // the attributes that are the same over the whole selection (reading) or
    // that are to be changed (writing); yHeight is in twips.
    struct EditFormat {
        unsigned mask = 0;
        unsigned effects = 0;
        int yHeight = 0;
    };

    explicit RichEditor(QWidget* parent = nullptr);

    int GetTextLength() const;
    CharRange GetSel() const;
    // (0, -1) selects everything, (-1, -1) removes the selection; positions
    // past the end are clamped.
    void SetSel(int cpMin, int cpMax);
    void SetSel(const CharRange& range) { SetSel(range.cpMin, range.cpMax); }
    QString GetSelText() const;

    // The format of the selection: bold or italic in the mask when the
    // attribute is the same over the whole selection, effects from its first
    // character. On a caret, the format of what is typed next.
    EditFormat GetSelectionCharFormat() const;
    // Changes only the attributes named in the mask; on a caret, sets the
    // format for what is typed next.
    void SetSelectionCharFormat(const EditFormat& format);
    // Replaces the selection without undo; the new text takes the format in
    // force at the insertion point and the caret ends after it.
    void ReplaceSel(const QString& text);
    void HideSelection(bool hide);
    // Turns painting off and on; on, the whole editor is repainted at once.
    void SetRedraw(bool redraw);

    // Paragraph breaks as '\n'. Kept until the text changes.
    QString GetText() const;
    void SetText(const QString& text);

    // The whole document as formatted text, and back.
    RichText GetRichText() const;
    void SetRichText(const RichText& text);

    // A long text is built into a document of its own, on a worker thread
    // (BuildDocument may run on any thread; the document belongs to that
    // thread then), and the editor shows it in one step (AdoptDocument,
    // caret at the start; the document shown before goes, when the editor
    // made it). Style is what a new document takes over from the editor's.
    struct DocumentStyle {
        QFont font;
        QTextOption option;
        qreal margin = 0;
        qreal indentWidth = 0;
    };
    DocumentStyle Style() const;
    // Nothing when stop, looked at now and then, says so.
    static std::unique_ptr<QTextDocument> BuildDocument(const RichText& text,
                                                        const DocumentStyle& style,
                                                        const std::function<bool()>& stop = {});
    // text, when known, is the document's text as GetText reports it.
    void AdoptDocument(std::unique_ptr<QTextDocument> document,
                       std::optional<QString> text = std::nullopt);

    // Selects range once the layout has reached it, without making the
    // layout hurry there: a long text is laid out in steps after it is
    // shown, and a selection far down, or one over several paragraphs
    // (whose drawing asks for the size of the whole text), would lay out all
    // of it at once. Meanwhile the caret goes to the range's start once that
    // is laid out. A later call, a selection by the program or the user, or
    // another text drops a range that still waits.
    void SelectWhenLaidOut(const CharRange& range);
    bool HasPendingSelection() const { return m_pendingSelection.has_value(); }

    // While held (a load is replacing the text), key presses wait and are
    // handed to the editor in their order once the hold ends, so that what
    // the user types lands in the text the editor then shows.
    void HoldInput(bool hold);
    // Forgets the key presses held so far (the text they were meant for
    // never came: the window closes).
    void DropHeldInput() { m_heldKeys.clear(); }
    bool IsHoldingInput() const { return m_holdingInput; }

    int LineFromChar(int position) const;
    int GetFirstVisibleLine() const;
    void LineScroll(int lines);

    // While suppressed the change, selection and key events are not sent;
    // used for programmatic whole-document operations.
    void SetEventsEnabled(bool enabled) { m_eventsEnabled = enabled; }
    bool EventsEnabled() const { return m_eventsEnabled; }

    // The text as it stands now is the document's unchanged state (loaded,
    // saved, or changed only in how it is viewed): undoing back to here
    // reports modificationChanged(false).
    void MarkUnmodified();

    static CharFormat ToCharFormat(const QTextCharFormat& format);
    static QTextCharFormat ToTextCharFormat(const CharFormat& format);

signals:
    // The text or its formatting has changed.
    void changed();
    // The selection has changed, also when the program moved it.
    void selChanged();
    // A key press before the editor handles it.
    void keyFilter(int key);
    // The text differs from its unchanged state (MarkUnmodified), or
    // undoing and redoing brought it back there.
    void modificationChanged(bool modified);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QTextCharFormat formatOfCharacter(int position) const;
    // Calls visit(text, format) for the characters of [start, end) run by
    // run, paragraph breaks included.
    template <typename Visit> void forEachRun(int start, int end, Visit visit) const;
    int lineTop(int line) const;
    void onSelectionMoved();
    void select(int cpMin, int cpMax);
    bool isLaidOut(const QTextBlock& block) const;
    void selectPendingIfLaidOut();
    // Reports changes of the current document's text as changed().
    void watchDocument();

    bool m_eventsEnabled = true;
    CharRange m_lastSelection{-1, -1};
    std::optional<CharRange> m_pendingSelection;
    mutable std::optional<QString> m_text;
    QMetaObject::Connection m_watch;
    QMetaObject::Connection m_watchModified;
    QTimer* m_layoutWatch = nullptr;
    bool m_holdingInput = false;
    std::vector<std::unique_ptr<QKeyEvent>> m_heldKeys;
};
