// The main window's sections: the scan, the list, the title and voice
// commands, the editor's events and the sliders.
#include "app/ui/CTalvoraDlg.h"

#include "controls/SectionColumn.h"
#include "controls/ui/CReportCtrl.h"
#include "document/SectionScanner.h"
#include "document/TextSegment.h"
#include "document/ui/RichEditor.h"
#include "speech/SectionFingerprint.h"
#include "text/NumberText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTextDocument>

#include <algorithm>

// ---------------------------------------------------------------- sections

QString CTalvoraDlg::SectionAudioPath(int index) const {
    return m_session->SectionAudioPath(index);
}

bool CTalvoraDlg::FindBoldRun(int count, CharRange& range, QString& text) {
    return SectionScanner::FindBoldRun(m_richEdit->GetRichText(), count, range, text);
}

DocumentSession::ListedSpeeds CTalvoraDlg::listedSpeeds() const {
    DocumentSession::ListedSpeeds rows;
    rows.reserve(static_cast<size_t>(m_sectionList->GetItemCount()));
    for (int row = 0; row < m_sectionList->GetItemCount(); ++row) {
        const int section = m_sectionList->GetItemSection(row);
        if (section >= 0 && static_cast<size_t>(section) < g_textSegments.size()) {
            const TextSegment& old = g_textSegments[static_cast<size_t>(section)];
            rows.emplace_back(old.title, old.speed);
        }
    }
    return rows;
}

void CTalvoraDlg::RebuildSections(bool moveSelection) {
    rebuildSections(moveSelection);
}

void CTalvoraDlg::rebuildSections(bool moveSelection) {
    m_okButton->setEnabled(false);
    m_richEdit->SetRedraw(false);

    // Speeds survive a rebuild by title, first row first, as numbers; ticks
    // stay with the section numbers.
    const DocumentSession::ListedSpeeds oldRows = listedSpeeds();

    SectionScanner::Result scan = m_session->StartRescan(m_richEdit->GetRichText());
    const CharRange before = m_richEdit->GetSel();
    for (const CharRange& blank : scan.unbolded) {
        m_richEdit->SetSel(blank);
        setNotBold();
    }
    if (!scan.unbolded.empty() && (!scan.finalSelection || !moveSelection))
        m_richEdit->SetSel(before);
    m_session->TakeSections(std::move(scan.segments));
    if (scan.finalSelection && moveSelection)
        m_richEdit->SetSel(*scan.finalSelection);

    m_richEdit->SetRedraw(true);
    m_okButton->setEnabled(true);

    // The list is filled anew (sectionsChanged); a second pass carries the
    // speeds from the list as this pass shows them.
    m_session->EndRescan(oldRows);

    if (!scan.unbolded.empty())
        rebuildSections(moveSelection);
}

void CTalvoraDlg::RefillSectionList() {
    std::vector<CReportCtrl::RowContent> rows =
        sectionRows(g_textSegments, 0, static_cast<int>(g_textSegments.size()),
                    DocumentSession::FileStates(
                        g_textSegments, m_session->Folder(), m_session->Name(), RunEnvironment(),
                        m_hdCheck->isChecked(), [this] { return m_richEdit->GetText(); }));
    // Filling the list must not change the ticks it shows.
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].ticked = m_session->IsTicked(static_cast<int>(i));
    // The engine read these sections differently: their rows stand out.
    for (const int section : m_session->ReadDifferently()) {
        if (section >= 0 && static_cast<size_t>(section) < rows.size()) {
            rows[static_cast<size_t>(section)].textColor = QColor(0x8a, 0x1c, 0x00);
            rows[static_cast<size_t>(section)].backgroundColor = QColor(0xff, 0xf0, 0xc8);
        }
    }
    m_sectionList->ReplaceAllRows(rows);
    m_session->DropTicksPastSections();
}

std::vector<CReportCtrl::RowContent>
CTalvoraDlg::sectionRows(const std::vector<TextSegment>& segments, int first, int last,
                         const DocumentSession::FileStateOf& fileState) {
    std::vector<CReportCtrl::RowContent> rows;
    rows.reserve(static_cast<size_t>(last - first));
    for (int index = first; index < last; ++index) {
        const TextSegment& segment = segments[static_cast<size_t>(index)];
        const SectionFingerprint::Verdict verdict = fileState(index);
        const SectionFingerprint::State state = verdict.state;
        CReportCtrl::RowContent& row = rows.emplace_back();
        row.texts = QStringList(SectionColumn::Count);
        row.texts[SectionColumn::Index] = QString::number(index + 1);
        row.texts[SectionColumn::Title] = segment.title;
        row.texts[SectionColumn::Voice] = segment.voice;
        row.texts[SectionColumn::Speed] = NumberText::Fixed(segment.speed, 2);
        row.image = state == SectionFingerprint::State::Missing   ? ImageMissing
                    : state == SectionFingerprint::State::Current ? ImageCurrent
                                                                  : ImageOutdated;
        row.toolTip = SectionFingerprint::VerdictText(verdict);
        row.section = index;
    }
    return rows;
}

int CTalvoraDlg::SectionAtCaret() const {
    return SectionScanner::SectionAt(g_textSegments, m_richEdit->GetSel().cpMin,
                                     m_richEdit->GetTextLength());
}

// ------------------------------------------------------ title and voice

void CTalvoraDlg::setNotBold() {
    RichEditor::EditFormat format;
    format.mask = RichEditor::MaskBold;
    m_richEdit->SetSelectionCharFormat(format);
}

void CTalvoraDlg::setItalic(bool italic) {
    RichEditor::EditFormat format;
    format.mask = RichEditor::MaskItalic;
    format.effects = italic ? RichEditor::EffectItalic : 0u;
    m_richEdit->SetSelectionCharFormat(format);
}

void CTalvoraDlg::setVoiceMarker(bool marker) {
    RichEditor::EditFormat format;
    format.mask = RichEditor::MaskBold | RichEditor::MaskItalic;
    format.effects = marker ? RichEditor::EffectItalic : 0u;
    m_richEdit->SetSelectionCharFormat(format);
}

void CTalvoraDlg::applyTrailingBlankRule(CharRange& selection) {
    if (m_richEdit->GetSelText().endsWith(u' ')) {
        selection.cpMax -= 1;
        m_richEdit->SetSel(selection);
    }
}

void CTalvoraDlg::OnBnClickedTitle() {
    const RichEditor::EditFormat before = m_richEdit->GetSelectionCharFormat();
    CharRange selection = m_richEdit->GetSel();
    if (selection.cpMin == selection.cpMax)
        return;
    applyTrailingBlankRule(selection);
    RichEditor::EditFormat format;
    format.mask = RichEditor::MaskBold;
    format.effects = (before.effects & RichEditor::EffectBold) ? 0u : RichEditor::EffectBold;
    m_richEdit->SetSelectionCharFormat(format);
    m_richEdit->SetSel(selection);
    m_richEdit->HideSelection(false);
}

void CTalvoraDlg::OnBnClickedVoice() {
    const RichEditor::EditFormat before = m_richEdit->GetSelectionCharFormat();
    CharRange selection = m_richEdit->GetSel();
    if (selection.cpMin == selection.cpMax) {
        if (m_voiceCombo->currentIndex() < 0) {
            m_richEdit->HideSelection(false);
            return;
        }
        const QString name = m_voiceCombo->currentText();
        const int length = static_cast<int>(name.size());
        // A name right after a word would be read as that word's end (after
        // a title as part of the title): a blank that is neither bold nor
        // italic parts them.
        const int at = selection.cpMin;
        if (at > 0 && m_richEdit->document()->characterAt(at - 1).isLetterOrNumber()) {
            m_richEdit->ReplaceSel(QStringLiteral(" "));
            m_richEdit->SetSel(at, at + 1);
            setVoiceMarker(false);
            m_richEdit->SetSel(at + 1, at + 1);
        }
        m_richEdit->ReplaceSel(name);
        const int end = m_richEdit->GetSel().cpMax;
        m_richEdit->SetSel(end - length, end);
        // Italic only: a name that took a title's bold would lengthen the title.
        setVoiceMarker(true);
        m_richEdit->SetSel(end, end);
        m_richEdit->ReplaceSel(QStringLiteral(" "));
        m_richEdit->SetSel(end, end + 1);
        setItalic(false);
        m_richEdit->SetSel(end + 1, end + 1);
        m_richEdit->HideSelection(false);
        return;
    }
    applyTrailingBlankRule(selection);
    setItalic(!(before.effects & RichEditor::EffectItalic));
    m_richEdit->SetSel(selection.cpMax, selection.cpMax + 1);
    setItalic(false);
    m_richEdit->SetSel(selection);
    m_richEdit->HideSelection(false);
}

void CTalvoraDlg::OnEnKillfocusTitleEdit() {
    const QString text = m_titleEdit->text();
    if (text.isEmpty())
        return;
    const CharRange selection = m_richEdit->GetSel();
    m_richEdit->ReplaceSel(text);
    const int end = selection.cpMin + static_cast<int>(text.size());
    m_richEdit->SetSel(selection.cpMin, end);
    OnBnClickedTitle();
    m_richEdit->SetSel(end, end);
    m_richEdit->ReplaceSel(QStringLiteral(" "));
    m_richEdit->SetSel(end, end + 1);
    setNotBold();
    m_richEdit->SetSel(end + 1, end + 1);
    OnBnClickedVoice();
}

// ------------------------------------------------ editor events, sliders

void CTalvoraDlg::OnEnSelchangeRichEdit() {
    const int section = SectionAtCaret();
    if (section < 0)
        return;
    const double speed = g_textSegments[static_cast<size_t>(section)].speed;
    {
        const QSignalBlocker block(m_speedSlider);
        // The slider shows the nearest end for speeds outside its range.
        const double position = std::clamp(speed * 4, double(m_speedSlider->minimum()),
                                           double(m_speedSlider->maximum()));
        m_speedSlider->setValue(static_cast<int>(position));
    }
    SetSpeedShown(speed);
}

void CTalvoraDlg::OnEnChangeRichEdit() {
    m_session->SetModified(true);
    m_session->SetNeedsRescan(true);
}

void CTalvoraDlg::OnEnMsgfilterRichEdit(int key) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    const CharRange selection = m_richEdit->GetSel();
    RichEditor::EditFormat plain;
    plain.mask = RichEditor::MaskBold | RichEditor::MaskItalic;
    m_richEdit->SetSelectionCharFormat(plain);
    m_richEdit->SetSel(selection.cpMax, selection.cpMax);
    if (selection.cpMin != selection.cpMax)
        m_richEdit->SetSelectionCharFormat(plain);
}

void CTalvoraDlg::OnHScroll(QSlider* slider) {
    if (slider == m_speedSlider) {
        m_session->SetNeedsRescan(true);
        const double speed = m_speedSlider->value() * 0.25;
        SetSpeedShown(speed);
        const int section = SectionAtCaret();
        if (section >= 0) {
            m_session->SetSpeed(section, speed);
            const int row = m_sectionList->RowOfSection(section);
            if (row >= 0)
                m_sectionList->SetItemText(row, SectionColumn::Speed, NumberText::Fixed(speed, 2));
        }
    } else if (slider == m_fontSizeSlider) {
        ApplyFontSize(m_fontSizeSlider->value());
    }
}

void CTalvoraDlg::ApplyFontSize(int size) {
    applyFontSize(size, true);
}

void CTalvoraDlg::applyFontSize(int size, bool wholeText) {
    // The font size is how the user views the text, not an edit of it.
    const bool events = m_richEdit->EventsEnabled();
    m_richEdit->SetEventsEnabled(false);
    const int caret = m_richEdit->textCursor().position();
    RichEditor::EditFormat format;
    format.mask = RichEditor::MaskSize;
    format.yHeight = size * 20;
    if (wholeText) {
        m_richEdit->SetSel(0, -1);
        m_richEdit->SetSelectionCharFormat(format);
    }
    m_richEdit->SetSel(caret, caret);
    m_richEdit->SetSelectionCharFormat(format);
    // Undoing the edits made after it still leads back to an unchanged text.
    if (!m_session->IsModified())
        m_richEdit->MarkUnmodified();
    m_richEdit->SetEventsEnabled(events);
    m_fontSizeLabel->setText(QStringLiteral("%1 Fontsize").arg(size));
}
