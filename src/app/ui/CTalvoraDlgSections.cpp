// The main window's sections: the scan, the list, the title and voice
// commands, the editor's events and the sliders.
#include "app/ui/CTalvoraDlg.h"

#include "controls/SectionColumn.h"
#include "controls/ui/CReportCtrl.h"
#include "document/SectionAudioFile.h"
#include "document/SectionScanner.h"
#include "document/TextSegment.h"
#include "document/ui/RichEditor.h"
#include "speech/ConversionPlan.h"
#include "speech/SectionFingerprint.h"
#include "speech/SpeechEngine.h"
#include "text/NumberText.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>

// ---------------------------------------------------------------- sections

QString CTalvoraDlg::SectionAudioPath(int index) const {
    return SectionAudioFile::Path(m_documentFolder, m_documentName, index,
                                  g_textSegments[static_cast<size_t>(index)].title);
}

bool CTalvoraDlg::FindBoldRun(int count, CharRange& range, QString& text) {
    return SectionScanner::FindBoldRun(m_richEdit->GetRichText(), count, range, text);
}

std::vector<std::pair<QString, double>> CTalvoraDlg::listedSpeeds() const {
    std::vector<std::pair<QString, double>> rows;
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
    m_readDifferently.clear();
    m_okButton->setEnabled(false);
    m_richEdit->SetRedraw(false);

    // Speeds survive a rebuild by title, first row first, as numbers; ticks
    // stay with the section numbers.
    const std::vector<std::pair<QString, double>> oldRows = listedSpeeds();

    g_textSegments.clear();
    RichText text = m_richEdit->GetRichText();
    SectionScanner::Result scan = SectionScanner::Scan(text);
    const CharRange before = m_richEdit->GetSel();
    for (const CharRange& blank : scan.unbolded) {
        m_richEdit->SetSel(blank);
        setNotBold();
    }
    if (!scan.unbolded.empty() && (!scan.finalSelection || !moveSelection))
        m_richEdit->SetSel(before);
    g_textSegments = std::move(scan.segments);
    if (scan.finalSelection && moveSelection)
        m_richEdit->SetSel(*scan.finalSelection);

    m_richEdit->SetRedraw(true);
    m_okButton->setEnabled(true);

    SectionScanner::CarrySpeeds(g_textSegments, oldRows);
    m_ticks.resize(g_textSegments.size(), 0);
    // A second pass carries the speeds from the list as this pass shows them.
    RefillSectionList();

    if (!scan.unbolded.empty())
        rebuildSections(moveSelection);
}

void CTalvoraDlg::RefillSectionList() {
    std::vector<CReportCtrl::RowContent> rows = sectionRows(
        g_textSegments, 0, g_textSegments.size(), m_documentFolder, m_documentName, nullptr);
    // Filling the list must not change the ticks it shows.
    for (size_t i = 0; i < rows.size() && i < m_ticks.size(); ++i)
        rows[i].ticked = m_ticks[i] != 0;
    // The engine read these sections differently: their rows stand out.
    for (const int section : m_readDifferently) {
        if (section >= 0 && static_cast<size_t>(section) < rows.size()) {
            rows[static_cast<size_t>(section)].textColor = QColor(0x8a, 0x1c, 0x00);
            rows[static_cast<size_t>(section)].backgroundColor = QColor(0xff, 0xf0, 0xc8);
        }
    }
    m_sectionList->ReplaceAllRows(rows);
    m_ticks.resize(g_textSegments.size(), 0);
}

std::vector<CReportCtrl::RowContent>
CTalvoraDlg::sectionRows(const std::vector<TextSegment>& segments, size_t first, size_t last,
                         const QString& folder, const QString& name, const QString* text) const {
    // What a run would make of a section now tells a current file from an
    // outdated one; a section without a file needs neither that nor the
    // text, which a long document would otherwise copy section by section.
    std::optional<ConversionFlow::Plan> plan;
    std::optional<QString> shown;
    std::vector<CReportCtrl::RowContent> rows;
    rows.reserve(last - first);
    for (size_t i = first; i < last; ++i) {
        const int index = static_cast<int>(i);
        const TextSegment& segment = segments[i];
        SectionFingerprint::State state = SectionFingerprint::State::Missing;
        if (QFileInfo::exists(SectionAudioFile::Path(folder, name, index, segment.title))) {
            if (!plan)
                plan = RunSetup();
            if (!text)
                text = &shown.emplace(m_richEdit->GetText());
            state = plan->StateOf(ConversionPlan::ForSection(*text, segments, index, folder, name));
        }
        CReportCtrl::RowContent& row = rows.emplace_back();
        row.texts = QStringList(SectionColumn::Count);
        row.texts[SectionColumn::Index] = QString::number(index + 1);
        row.texts[SectionColumn::Title] = segment.title;
        row.texts[SectionColumn::Voice] = segment.voice;
        row.texts[SectionColumn::Speed] = NumberText::Fixed(segment.speed, 2);
        row.image = state == SectionFingerprint::State::Missing   ? ImageMissing
                    : state == SectionFingerprint::State::Current ? ImageCurrent
                                                                  : ImageOutdated;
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
        m_richEdit->ReplaceSel(name);
        const int end = m_richEdit->GetSel().cpMax;
        m_richEdit->SetSel(end - length, end);
        setItalic(true);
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
    SetModified(true);
    SetNeedsRescan(true);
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
        SetNeedsRescan(true);
        const double speed = m_speedSlider->value() * 0.25;
        SetSpeedShown(speed);
        const int section = SectionAtCaret();
        if (section >= 0) {
            g_textSegments[static_cast<size_t>(section)].speed = speed;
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
    m_richEdit->SetEventsEnabled(events);
    m_fontSizeLabel->setText(QStringLiteral("%1 Fontsize").arg(size));
}
