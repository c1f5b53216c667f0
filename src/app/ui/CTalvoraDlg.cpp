#include "app/ui/CTalvoraDlg.h"

#include "settings/ApiKeyStore.h"
#include "app/ui/CAboutDlg.h"
#include "app/CModuleVersion.h"
#include "app/ui/DialogSeam.h"
#include "app/FileAssociation.h"
#include "app/ui/MainWindowTemplate.h"
#include "app/ui/SetUp.h"
#include "settings/Settings.h"
#include "app/WelcomeText.h"
#include "controls/ui/CReportCtrl.h"
#include "text/NumberText.h"
#include "document/ui/RichEditor.h"
#include "document/SectionAudioFile.h"
#include "document/SectionScanner.h"
#include "document/TextSegment.h"
#include "files/DocumentFile.h"
#include "files/DocumentPath.h"
#include "files/RtfReader.h"
#include "files/RtfWriter.h"
#include "files/SpeedGroups.h"
#include "playback/AudioLibrary.h"
#include "speech/ConversionController.h"
#include "speech/ConversionPlan.h"
#include "speech/SynthesisConfig.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QThreadPool>
#include <QTimer>

static void initResources() {
    // The icons live in the widget library, which is linked statically.
    Q_INIT_RESOURCE(resources);
}

namespace {

const QString kScan = QStringLiteral("Scan..");

} // namespace

CTalvoraDlg::CTalvoraDlg(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      m_player([](const QString& message) {
          DialogSeam::Message(nullptr, message, QStringLiteral("Fehler"), DialogSeam::Icon::Error);
      }) {
    initResources();
    createControls();
    m_autoSavePool = new QThreadPool(this);
    m_run = new ConversionController(this);
    connect(m_run, &ConversionController::starting, this, &CTalvoraDlg::onConversionStarting);
    connect(m_run, &ConversionController::status, m_statusText, &QLabel::setText);
    connect(m_run, &ConversionController::errorMessage, this, [this](const QString& message) {
        DialogSeam::Message(this, message, QStringLiteral("Fehler"), DialogSeam::Icon::Error);
    });
    connect(m_run, &ConversionController::finished, this, &CTalvoraDlg::onConversionFinished);
    connect(m_run, &ConversionController::summary, this, &CTalvoraDlg::onConversionSummary);
    connect(m_run, &ConversionController::ended, this, &CTalvoraDlg::onConversionEnded);
    m_autoSaveTimer = new QTimer(this);
    m_autoSaveTimer->setInterval(kAutoSaveIntervalMs);
    connect(m_autoSaveTimer, &QTimer::timeout, this, [this] { OnTimer(kAutoSaveTimerId); });
    m_hIcon = QIcon(QStringLiteral(":/icons/sprechwerk.svg"));
}

CTalvoraDlg::~CTalvoraDlg() {
    m_run->Stop();
    WaitForConversion();
    // An auto-save still writing finishes before the window goes away.
    m_autoSavePool->waitForDone();
}

QSize CTalvoraDlg::TemplateSize() {
    return DynamicLayout::FromDialogUnits(609, 353);
}

void CTalvoraDlg::createControls() {
    m_layout = MainWindowTemplate::Create(*this);
    connect(m_helpAbout, &QAction::triggered, this, &CTalvoraDlg::OnAbout);
    auto* f1 = new QShortcut(QKeySequence::HelpContents, this);
    connect(f1, &QShortcut::activated, this, &CTalvoraDlg::OnAbout);

    m_titleEdit->installEventFilter(this);

    connect(m_okButton, &QPushButton::clicked, this, &CTalvoraDlg::OnBnClickedOk);
    connect(m_titleButton, &QPushButton::clicked, this, &CTalvoraDlg::OnBnClickedTitle);
    connect(m_voiceButton, &QPushButton::clicked, this, &CTalvoraDlg::OnBnClickedVoice);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_saveButton, &QPushButton::clicked, this, &CTalvoraDlg::OnBnClickedSave);
    connect(m_setupButton, &QPushButton::clicked, this, &CTalvoraDlg::OnBnClickedSetup);
    connect(m_loadButton, &QPushButton::clicked, this, &CTalvoraDlg::OnBnClickedLoad);
    connect(m_sectionList, &CReportCtrl::clicked, this, &CTalvoraDlg::OnNMClickSectionList);
    connect(m_sectionList, &CReportCtrl::rightClicked, this, &CTalvoraDlg::OnNMRClickSectionList);
    connect(m_speedSlider, &QSlider::valueChanged, this, [this] { OnHScroll(m_speedSlider); });
    connect(m_fontSizeSlider, &QSlider::valueChanged, this,
            [this] { OnHScroll(m_fontSizeSlider); });
}

bool CTalvoraDlg::OnInitDialog() {
    if (m_initialised)
        return true;
    m_initialised = true;

    QFile icon(QStringLiteral(":/icons/sprechwerk.svg"));
    icon.open(QIODevice::ReadOnly);
    FileAssociation::Register(QCoreApplication::applicationFilePath(), icon.readAll());

    setAcceptDrops(true);

    connect(m_richEdit, &RichEditor::selChanged, this, &CTalvoraDlg::OnEnSelchangeRichEdit);
    connect(m_richEdit, &RichEditor::changed, this, &CTalvoraDlg::OnEnChangeRichEdit);
    connect(m_richEdit, &RichEditor::keyFilter, this, &CTalvoraDlg::OnEnMsgfilterRichEdit);

    CModuleVersion version;
    version.Read(QCoreApplication::applicationFilePath());
    setWindowTitle(QStringLiteral("Sprechwerk ") + version.m_productVersion);

    LoadApiKey();
    ShowEngine();

    m_voiceCombo->setCurrentIndex(1);

    m_sectionList->InsertColumn(0, QStringLiteral("Check"), 50);
    m_sectionList->InsertColumn(1, QStringLiteral("Index"), 40);
    m_sectionList->InsertColumn(2, QStringLiteral("Titel"), 180);
    m_sectionList->InsertColumn(3, QStringLiteral("Voice"), 100);
    m_sectionList->InsertColumn(4, QStringLiteral("Speed"), 50);

    const QIcon play(QStringLiteral(":/icons/play.svg"));
    const QIcon missing(QStringLiteral(":/icons/forbidden.svg"));
    m_listImages.clear();
    if (play.isNull() || missing.isNull())
        DialogSeam::AppMessage(this, QStringLiteral("Fehler beim Laden der Icons"));
    if (!play.isNull())
        m_listImages.append(play);
    if (!missing.isNull())
        m_listImages.append(missing);
    m_sectionList->SetImageList(m_listImages);

    {
        const QSignalBlocker blockSpeed(m_speedSlider);
        const QSignalBlocker blockFont(m_fontSizeSlider);
        m_speedSlider->setRange(1, 16);
        m_speedSlider->setTickInterval(1);
        m_speedSlider->setValue(4);
        m_speedLabel->setText(QStringLiteral("1"));
        m_fontSizeSlider->setRange(8, 72);
        m_fontSizeSlider->setTickInterval(1);
        m_fontSizeSlider->setValue(12);
        m_fontSizeLabel->setText(QStringLiteral("12 Fontsize"));
    }
    ApplyFontSize(12);

    m_richEdit->SetText(WelcomeText::Text());

    if (!m_documentFolder.isEmpty() && !m_documentName.isEmpty())
        LoadDocument(m_documentFolder + m_documentName + QStringLiteral(".rtf"));

    setWindowIcon(m_hIcon);
    m_richEdit->setFocus();
    return true;
}

int CTalvoraDlg::DoModal() {
    OnInitDialog();
    return exec();
}

void CTalvoraDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const QSize base = TemplateSize();
    const int dx = width() - base.width();
    const int dy = height() - base.height();
    for (const MainWindowTemplate::Placed& placed : m_layout)
        placed.widget->setGeometry(DynamicLayout::Place(placed.item, dx, dy));
}

void CTalvoraDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        // A stray Escape must never close the window and lose the text.
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Enter on the voice box, a slider or the list is the dialog's OK.
        QWidget* focus = focusWidget();
        if (focus == m_voiceCombo || focus == m_speedSlider || focus == m_fontSizeSlider ||
            focus == m_sectionList || (focus && focus->parentWidget() == m_sectionList)) {
            event->accept();
            OnBnClickedOk();
            return;
        }
        event->accept();
        return;
    }
    default:
        QDialog::keyPressEvent(event);
    }
}

bool CTalvoraDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_titleEdit) {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // Enter in the title box hands the focus to the editor; the
                // title is inserted when the box loses the focus.
                m_richEdit->setFocus(Qt::OtherFocusReason);
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            const auto* focus = static_cast<QFocusEvent*>(event);
            // Switching to another program is no move within the window and
            // must not insert text into the document.
            if (focus->reason() != Qt::ActiveWindowFocusReason &&
                focus->reason() != Qt::PopupFocusReason)
                OnEnKillfocusTitleEdit();
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- sections

QString CTalvoraDlg::SectionAudioPath(int index) const {
    return SectionAudioFile::Path(m_documentFolder, m_documentName, index,
                                  g_textSegments[static_cast<size_t>(index)].title);
}

bool CTalvoraDlg::FindBoldRun(int count, CharRange& range, QString& text) {
    return SectionScanner::FindBoldRun(m_richEdit->GetRichText(), count, range, text);
}

void CTalvoraDlg::RebuildSections() {
    m_readDifferently.clear();
    m_okButton->setEnabled(false);
    m_richEdit->SetRedraw(false);

    // Ticks are kept for the section each row shows, so a sorted list keeps
    // them on the right sections.
    const int rows = m_sectionList->GetItemCount();
    std::vector<char> ticks(static_cast<size_t>(rows), 0);
    for (int row = 0; row < rows; ++row) {
        const int section = m_sectionList->GetItemSection(row);
        if (section >= 0 && section < rows)
            ticks[static_cast<size_t>(section)] = m_sectionList->GetCheck(row) != 0 ? 1 : 0;
    }

    g_textSegments.clear();
    RichText text = m_richEdit->GetRichText();
    SectionScanner::Result scan = SectionScanner::Scan(text);
    const CharRange before = m_richEdit->GetSel();
    for (const CharRange& blank : scan.unbolded) {
        m_richEdit->SetSel(blank);
        setNotBold();
    }
    if (!scan.unbolded.empty() && !scan.finalSelection)
        m_richEdit->SetSel(before);
    g_textSegments = std::move(scan.segments);
    if (scan.finalSelection)
        m_richEdit->SetSel(*scan.finalSelection);

    m_richEdit->SetRedraw(true);
    m_okButton->setEnabled(true);

    // Speeds survive a rebuild through the list, by title.
    std::vector<std::pair<QString, QString>> oldRows;
    for (int row = 0; row < rows; ++row)
        oldRows.emplace_back(m_sectionList->GetItemText(row, 2),
                             m_sectionList->GetItemText(row, 4));
    SectionScanner::CarrySpeeds(g_textSegments, oldRows);

    RefillSectionList(ticks);

    if (!scan.unbolded.empty())
        RebuildSections();
}

void CTalvoraDlg::RefillSectionList(const std::vector<char>& ticks) {
    m_sectionList->DeleteAllItems();
    for (size_t i = 0; i < g_textSegments.size(); ++i) {
        const int index = static_cast<int>(i);
        const TextSegment& segment = g_textSegments[i];
        const bool exists = QFileInfo::exists(SectionAudioPath(index));
        const int row = m_sectionList->InsertItem(index, QString());
        m_sectionList->SetItemSection(row, index);
        m_sectionList->SetItemText(row, 1, QString::number(index + 1));
        m_sectionList->SetItemText(row, 2, segment.title);
        m_sectionList->SetItemText(row, 3, segment.voice);
        m_sectionList->SetItemText(row, 4, NumberText::Fixed(segment.speed, 2));
        m_sectionList->SetItemImage(row, 0, exists ? 0 : 1);
        if (i < ticks.size())
            m_sectionList->SetCheck(row, ticks[i] != 0);
        if (std::find(m_readDifferently.begin(), m_readDifferently.end(), index) !=
            m_readDifferently.end()) {
            // The service read this section differently: the row stands out.
            for (int column = 0; column < 5; ++column)
                m_sectionList->SetItemColors(row, column, QColor(0x8a, 0x1c, 0x00),
                                             QColor(0xff, 0xf0, 0xc8));
        }
    }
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
    m_speedLabel->setText(NumberText::Fixed(speed, 2));
}

void CTalvoraDlg::OnEnChangeRichEdit() {
    const QString caption = windowTitle();
    if (!caption.endsWith(QStringLiteral(" *")))
        setWindowTitle(caption + QStringLiteral(" *"));
    m_okButton->setText(kScan);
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
        m_okButton->setText(kScan);
        const double speed = m_speedSlider->value() * 0.25;
        m_speedLabel->setText(NumberText::Fixed(speed, 2));
        const int section = SectionAtCaret();
        if (section >= 0) {
            g_textSegments[static_cast<size_t>(section)].speed = speed;
            const int row = m_sectionList->RowOfSection(section);
            if (row >= 0)
                m_sectionList->SetItemText(row, 4, m_speedLabel->text());
        }
    } else if (slider == m_fontSizeSlider) {
        ApplyFontSize(m_fontSizeSlider->value());
    }
}

void CTalvoraDlg::ApplyFontSize(int size) {
    // The font size is how the user views the text, not an edit of it.
    const bool events = m_richEdit->EventsEnabled();
    m_richEdit->SetEventsEnabled(false);
    const int caret = m_richEdit->textCursor().position();
    m_richEdit->SetSel(0, -1);
    RichEditor::EditFormat format;
    format.mask = RichEditor::MaskSize;
    format.yHeight = size * 20;
    m_richEdit->SetSelectionCharFormat(format);
    m_richEdit->SetSel(caret, caret);
    m_richEdit->SetSelectionCharFormat(format);
    m_richEdit->SetEventsEnabled(events);
    m_fontSizeLabel->setText(QStringLiteral("%1 Fontsize").arg(size));
}

// ------------------------------------------------------------ conversion

void CTalvoraDlg::OnBnClickedOk() {
    if (IsConverting()) {
        // During a run the button stops it.
        m_run->Stop();
        m_statusText->setText(QStringLiteral("Umwandlung wird abgebrochen..."));
        return;
    }
    m_player.StopAndFree();
    if (m_okButton->text() == kScan) {
        RebuildSections();
        m_okButton->setText(QStringLiteral("OK"));
        return;
    }
    if (m_documentFolder.isEmpty()) {
        OnBnClickedSave();
        // Without a document folder the files would land in whatever folder
        // the program was started from.
        if (m_documentFolder.isEmpty())
            return;
    }
    const QString text = m_richEdit->GetText();
    if (m_sectionList->GetItemCount() == 0) {
        const QString voice = m_voiceCombo->currentIndex() >= 0 ? m_voiceCombo->currentText()
                                                                : QStringLiteral("onyx");
        startConversion({ConversionPlan::ForWholeText(text, voice, m_speedLabel->text(),
                                                      m_documentFolder, m_documentName)},
                        false);
        return;
    }
    std::vector<bool> ticked(g_textSegments.size(), false);
    for (int row = 0; row < m_sectionList->GetItemCount(); ++row) {
        const int section = m_sectionList->GetItemSection(row);
        if (section >= 0 && section < static_cast<int>(ticked.size()))
            ticked[static_cast<size_t>(section)] = m_sectionList->GetCheck(row) != 0;
    }
    m_apiKey = m_apiKey.trimmed();
    startConversion(
        ConversionPlan::ForSections(text, g_textSegments, ticked, m_documentFolder, m_documentName),
        true);
}

void CTalvoraDlg::startConversion(std::vector<ConversionJob> jobs, bool sections) {
    m_runSections = sections;
    m_runCount = static_cast<int>(jobs.size());
    m_modelRetired = false;
    SynthesisSettings settings = SynthesisConfig::Load(PrefPath(), m_apiKey, m_baseUrl);
    settings.http.hd = m_hdCheck->isChecked();
    settings.documentName = m_documentName;
    settings.sectionCount = static_cast<int>(g_textSegments.size());
    if (!jobs.empty()) {
        if (sections)
            m_readDifferently.clear();
        setRunning(true);
        if (settings.IsPaid()) {
            // The services charge by the character: say how many go out.
            qint64 characters = 0;
            for (const ConversionJob& job : jobs)
                characters += job.text.size();
            m_statusText->setText(QStringLiteral("%1 Zeichen gehen an %2.")
                                      .arg(characters)
                                      .arg(SynthesisSettings::EngineName(settings.engine)));
        }
    }
    m_run->Start(std::move(jobs), settings);
}

void CTalvoraDlg::onConversionStarting(int index, int count, const ConversionJob& job) {
    m_progress->setMaximum(count);
    m_progress->setValue(index + 1);
    if (job.section < 0 || job.section >= static_cast<int>(g_textSegments.size()))
        return;
    const TextSegment& segment = g_textSegments[static_cast<size_t>(job.section)];
    m_richEdit->SetSel(segment.textRange);
    if (job.hasMarker)
        CopyToClipboard(m_richEdit->GetSelText());
}

void CTalvoraDlg::onConversionFinished(int index, const ConversionJob& job,
                                       const SectionSynthesis::Result& result) {
    Q_UNUSED(index);
    const SynthesisOutcome& outcome = result.outcome;
    if (outcome.cancelled()) {
        m_statusText->setText(QStringLiteral("Umwandlung abgebrochen."));
        return;
    }
    if (outcome.modelRetired)
        m_modelRetired = true;
    if (!outcome.ok() && m_runSections)
        CopyToClipboard(job.path);
    QString text = ConversionPlan::ResultText(job, outcome);
    if (!result.note.isEmpty())
        text += u'\n' + result.note;
    if (outcome.ok() && result.readDifferently) {
        m_readDifferently.push_back(job.section);
        text += QStringLiteral("\nAbschnitt %1 wurde anders gelesen als geschrieben.")
                    .arg(job.section + 1);
    }
    m_statusText->setText(text);
}

void CTalvoraDlg::onConversionSummary(const ConversionRun::Summary& summary) {
    if (m_runCount > 1)
        m_statusText->setText(m_statusText->text() + QStringLiteral("\n\n") +
                              ConversionRun::SummaryText(summary));
}

void CTalvoraDlg::onConversionEnded() {
    setRunning(false);
    if (m_runSections)
        RefillSectionList({});
    if (m_modelRetired) {
        m_modelRetired = false;
        const auto answer = DialogSeam::Message(
            this,
            ConversionRun::RetiredMessage() +
                QStringLiteral("\n\nSoll künftig \"OpenAI Realtime\" sprechen?"),
            QStringLiteral("Sprachausgabe abgeschaltet"), DialogSeam::Icon::Warning,
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        if (answer == QMessageBox::Yes) {
            SynthesisConfig::StoreEngine(PrefPath(), SynthesisSettings::Engine::Realtime);
            ShowEngine();
        }
    }
}

void CTalvoraDlg::ShowEngine() {
    m_engineLabel->setText(
        QStringLiteral("Sprachausgabe: ") +
        SynthesisSettings::EngineName(SynthesisConfig::ActiveEngine(PrefPath(), m_apiKey)));
}

void CTalvoraDlg::WaitForConversion() {
    m_run->Wait();
}

void CTalvoraDlg::setRunning(bool running) {
    // While a run holds the document, nothing may change it under the run.
    m_richEdit->setReadOnly(running);
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_titleButton, m_voiceButton, m_titleEdit, m_saveButton, m_loadButton, m_setupButton,
             m_sectionList, m_speedSlider, m_fontSizeSlider})
        w->setEnabled(!running);
    setAcceptDrops(!running);
    m_okButton->setText(running ? QStringLiteral("Stopp") : QStringLiteral("OK"));
    m_progress->setVisible(running);
    if (running) {
        m_progress->setMaximum(std::max(1, m_runCount));
        m_progress->setValue(0);
    }
}

void CTalvoraDlg::CopyToClipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        DialogSeam::AppMessage(this, QStringLiteral("Fehler beim Öffnen des Zwischenspeichers."));
        return;
    }
    clipboard->setText(text);
}

// -------------------------------------------------------------- playback

void CTalvoraDlg::OnNMClickSectionList(int row, int column) {
    if (row < 0 || column <= 0)
        return;
    if (AudioLibrary::ChannelIsActive(m_player.m_stream) == AudioLibrary::kPlaying) {
        m_player.StopAndFree();
        return;
    }
    // The row's own texts name the file, so a sorted list plays the right one.
    const QString fileName =
        QStringLiteral("%1[%2]_%3.mp3")
            .arg(m_documentName, m_sectionList->GetItemText(row, 1),
                 SectionAudioFile::FileTitle(m_sectionList->GetItemText(row, 2)));
    const QString path = m_documentFolder + fileName;
    if (!QFileInfo::exists(path)) {
        m_statusText->setText(QStringLiteral("Die Datei existiert nicht."));
        return;
    }
    m_statusText->setText(QStringLiteral("play.. \n") + fileName);
    m_player.StopAndFree();
    m_player.m_stream = AudioLibrary::StreamCreateFile(path);
    if (m_player.m_stream != 0)
        AudioLibrary::ChannelPlay(m_player.m_stream);
    else
        DialogSeam::Message(nullptr, QStringLiteral("Fehler beim Laden der MP3-Datei"),
                            QStringLiteral("Fehler"), DialogSeam::Icon::Error);
}

void CTalvoraDlg::OnNMRClickSectionList(int row, int column) {
    Q_UNUSED(column);
    const int section = m_sectionList->GetItemSection(row);
    if (section < 0 || section >= static_cast<int>(g_textSegments.size()))
        return;
    const int p = g_textSegments[static_cast<size_t>(section)].textRange.cpMin;
    m_richEdit->SetSel(p + 1, p + 1);
    const int line = m_richEdit->LineFromChar(p);
    const int first = m_richEdit->GetFirstVisibleLine();
    m_richEdit->LineScroll(line - first - 2);
    m_richEdit->setFocus();
}

// ------------------------------------------------------------- about box

void CTalvoraDlg::OnAbout() {
    CAboutDlg about(this);
    DialogSeam::Exec(&about);
}

// ------------------------------------------------------------- documents

namespace {

const QString kRtfFilter = QStringLiteral("Rich Text Files (*.rtf);;All Files (*)");

} // namespace

bool CTalvoraDlg::HasUnsavedChanges() const {
    return windowTitle().endsWith(QStringLiteral(" *"));
}

bool CTalvoraDlg::MaybeSaveChanges() {
    if (IsConverting())
        return false;
    if (!HasUnsavedChanges())
        return true;
    const QMessageBox::StandardButton answer = DialogSeam::Message(
        this,
        QStringLiteral("Das Dokument wurde geändert. Sollen die Änderungen gespeichert werden?"),
        QStringLiteral("Sprechwerk"), DialogSeam::Icon::Question,
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Discard)
        return true;
    if (answer != QMessageBox::Save)
        return false;
    if (!m_documentFolder.isEmpty() && !m_documentName.isEmpty())
        SaveDocument(m_documentFolder + m_documentName + QStringLiteral(".rtf"));
    else
        OnBnClickedSave();
    return !HasUnsavedChanges();
}

void CTalvoraDlg::reject() {
    // "Abbrechen" and the close box end the program, but never throw away
    // unsaved changes without asking; a run under way is stopped first.
    if (IsConverting()) {
        m_run->Stop();
        WaitForConversion();
    }
    if (MaybeSaveChanges())
        QDialog::reject();
}

std::vector<double> CTalvoraDlg::TableSpeeds() {
    std::vector<double> speeds;
    speeds.reserve(g_textSegments.size());
    for (const TextSegment& segment : g_textSegments)
        speeds.push_back(segment.speed);
    return speeds;
}

CTalvoraDlg::DocumentSnapshot CTalvoraDlg::Snapshot(const QString& path) const {
    return {path, RtfWriter::write(m_richEdit->GetRichText()), TableSpeeds()};
}

bool CTalvoraDlg::WriteGuarded(const DocumentSnapshot& snapshot) {
    // One document write at a time: the test and the clearing are one step.
    int expected = 1;
    if (!m_writeAllowed.compare_exchange_strong(expected, 0))
        return false;
    const bool written = DocumentFile::Write(snapshot.path, snapshot.rtf, snapshot.speeds);
    m_writeAllowed = 1;
    return written;
}

bool CTalvoraDlg::SaveDocument(const QString& path) {
    if (m_writeAllowed.load() == 0 || !WriteGuarded(Snapshot(path)))
        return false;
    setWindowTitle(m_documentName);
    startAutoSaveTimer();
    return true;
}

bool CTalvoraDlg::LoadDocument(const QString& path) {
    const std::optional<QByteArray> bytes = DocumentFile::ReadAll(path);
    if (!bytes)
        return false;
    // Bytes that are no RTF change nothing.
    const std::optional<RichText> text = RtfReader::read(*bytes);
    if (!text)
        return false;
    m_richEdit->SetRichText(*text);
    // Folder and name change only with a document that could be read.
    m_documentFolder = DocumentPath::folder(path);
    m_documentName = DocumentPath::name(path);

    RebuildSections();
    std::vector<double> speeds = TableSpeeds();
    SpeedGroups::apply(*bytes, speeds);
    for (size_t i = 0; i < speeds.size(); ++i)
        g_textSegments[i].speed = speeds[i];
    RefillSectionList({});

    setWindowTitle(m_documentName);
    startAutoSaveTimer();
    return true;
}

void CTalvoraDlg::OnBnClickedSave() {
    const QString path = DialogSeam::SaveFileName(this, kRtfFilter, QStringLiteral("rtf"));
    if (path.isEmpty())
        return;
    m_documentName = DocumentPath::name(path);
    m_documentFolder = DocumentPath::folder(path);
    SaveDocument(path);
}

void CTalvoraDlg::OnBnClickedLoad() {
    if (!MaybeSaveChanges())
        return;
    const QString path = DialogSeam::OpenFileName(this, kRtfFilter);
    if (!path.isEmpty())
        LoadDocument(path);
    ApplyFontSize(m_fontSizeSlider->value());
}

void CTalvoraDlg::OnDropFiles(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    const QString path = paths.constFirst().left(259);
    if (!path.endsWith(QStringLiteral(".rtf"), Qt::CaseInsensitive)) {
        m_statusText->setText(QStringLiteral("Nur RTF-Dateien werden unterstützt."));
        return;
    }
    if (!MaybeSaveChanges())
        return;
    m_statusText->setText(LoadDocument(path) ? QStringLiteral("RTF-Datei erfolgreich geladen.")
                                             : QStringLiteral("Fehler beim Laden der RTF-Datei."));
}

void CTalvoraDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CTalvoraDlg::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    event->acceptProposedAction();
    OnDropFiles(paths);
}

void CTalvoraDlg::startAutoSaveTimer() {
    // Runs only once a document is known, so the welcome text never lands
    // in a document's auto-save file.
    if (!m_autoSaveTimer->isActive())
        m_autoSaveTimer->start();
}

void CTalvoraDlg::OnTimer(int id) {
    if (id != kAutoSaveTimerId || m_documentFolder.isEmpty() || m_documentName.isEmpty())
        return;
    // The worker gets a copy of everything it writes, taken here on the
    // user-interface thread; it never reads the editor or the table.
    const DocumentSnapshot snapshot =
        Snapshot(m_documentFolder + m_documentName + QStringLiteral("_autosave.rtf"));
    m_autoSavePool->start([this, snapshot] { AutoSaveThread(this, snapshot); });
}

int CTalvoraDlg::AutoSaveThread(CTalvoraDlg* window, const DocumentSnapshot& snapshot) {
    // When another write is under way, this auto-save is skipped.
    window->WriteGuarded(snapshot);
    return 0;
}

// -------------------------------------------------------------- settings

QString CTalvoraDlg::PrefPath() const {
    return Settings::PrefPath(QCoreApplication::applicationDirPath());
}

void CTalvoraDlg::LoadApiKey() {
    const ApiKeyStore store(PrefPath());
    m_baseUrl = store.ReadBaseUrl();
    const QString key = store.ReadKey();
    if (!key.isEmpty()) {
        m_apiKey = key;
        return;
    }
    // First start: ask for the key before the window is shown.
    SetUp dialog(this, PrefPath());
    if (DialogSeam::Exec(&dialog) != QDialog::Accepted)
        return;
    const QString entered = store.ReadKey();
    if (!entered.isEmpty())
        m_apiKey = entered;
    m_baseUrl = store.ReadBaseUrl();
}

void CTalvoraDlg::OnBnClickedSetup() {
    SetUp dialog(this, PrefPath());
    dialog.m_apiKey = m_apiKey;
    if (DialogSeam::Exec(&dialog) != QDialog::Accepted)
        return;
    const ApiKeyStore store(PrefPath());
    const QString key = store.ReadKey();
    if (!key.isEmpty())
        m_apiKey = key;
    m_baseUrl = store.ReadBaseUrl();
    ShowEngine();
}

bool CTalvoraDlg::IsConverting() const {
    return m_run->IsRunning();
}
