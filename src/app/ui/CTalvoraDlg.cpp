// The main window: construction, start-up, layout, keys and the setters of
// the state it shows.
#include "app/ui/CTalvoraDlg.h"

#include "app/CModuleVersion.h"
#include "app/FileAssociation.h"
#include "app/WelcomeText.h"
#include "app/ui/DialogSeam.h"
#include "controls/SectionColumn.h"
#include "controls/ui/CReportCtrl.h"
#include "document/ui/RichEditor.h"
#include "speech/ConversionController.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>

static void initResources() {
    // The icons live in the widget library, which is linked statically.
    Q_INIT_RESOURCE(resources);
}

CTalvoraDlg::CTalvoraDlg(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      m_player([](const QString& message) {
          DialogSeam::Message(nullptr, message, QStringLiteral("Fehler"), DialogSeam::Icon::Error);
      }) {
    initResources();
    createControls();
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
    m_autoSaveTimer->setObjectName(QStringLiteral("autoSaveTimer"));
    m_autoSaveTimer->setInterval(kAutoSaveIntervalMs);
    connect(m_autoSaveTimer, &QTimer::timeout, this, [this] { OnTimer(kAutoSaveTimerId); });
    m_hIcon = QIcon(QStringLiteral(":/icons/sprechwerk.svg"));
    m_caption = windowTitle();
}

CTalvoraDlg::~CTalvoraDlg() {
    m_probeCancel.Cancel();
    m_probeWatcher.disconnect(this);
    m_probeWatcher.waitForFinished();
    m_run->Stop();
    WaitForConversion();
    // An auto-save still writing finishes before the window goes away.
    m_autoSavePool.waitForDone();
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
    connect(m_audiobookButton, &QPushButton::clicked, this, &CTalvoraDlg::OnBnClickedAudiobook);
    connect(m_probeButton, &QPushButton::clicked, this, &CTalvoraDlg::OnBnClickedProbe);
    connect(&m_probeWatcher, &QFutureWatcher<SynthesisOutcome>::finished, this,
            &CTalvoraDlg::onProbeReady);
    connect(m_sectionList, &CReportCtrl::clicked, this, &CTalvoraDlg::OnNMClickSectionList);
    connect(m_sectionList, &CReportCtrl::rightClicked, this, &CTalvoraDlg::OnNMRClickSectionList);
    connect(m_sectionList, &CReportCtrl::checkChanged, this, &CTalvoraDlg::onListCheckChanged);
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
    SetCaption(QStringLiteral("Sprechwerk ") + version.m_productVersion);

    LoadApiKey();
    ShowEngine();

    m_voiceCombo->setCurrentIndex(1);

    m_sectionList->InsertColumn(SectionColumn::Check, QStringLiteral("Check"), 50);
    m_sectionList->InsertColumn(SectionColumn::Index, QStringLiteral("Index"), 40);
    m_sectionList->InsertColumn(SectionColumn::Title, QStringLiteral("Titel"), 180);
    m_sectionList->InsertColumn(SectionColumn::Voice, QStringLiteral("Voice"), 100);
    m_sectionList->InsertColumn(SectionColumn::Speed, QStringLiteral("Speed"), 50);

    const QIcon play(QStringLiteral(":/icons/play.svg"));
    const QIcon missing(QStringLiteral(":/icons/forbidden.svg"));
    const QIcon outdated(QStringLiteral(":/icons/outdated.svg"));
    m_listImages.clear();
    if (play.isNull() || missing.isNull() || outdated.isNull())
        DialogSeam::AppMessage(this, QStringLiteral("Fehler beim Laden der Icons"));
    if (!play.isNull())
        m_listImages.append(play);
    if (!missing.isNull())
        m_listImages.append(missing);
    if (!outdated.isNull())
        m_listImages.append(outdated);
    m_sectionList->SetImageList(m_listImages);

    {
        const QSignalBlocker blockSpeed(m_speedSlider);
        const QSignalBlocker blockFont(m_fontSizeSlider);
        m_speedSlider->setRange(1, 16);
        m_speedSlider->setTickInterval(1);
        m_speedSlider->setValue(4);
        SetSpeedShown(QStringLiteral("1"));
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

void CTalvoraDlg::SetDocumentPath(const QString& folder, const QString& name) {
    m_documentFolder = folder;
    m_documentName = name;
}

// ------------------------------------------------------- state it shows

void CTalvoraDlg::SetCaption(const QString& caption) {
    m_caption = caption;
    setWindowTitle(m_modified ? m_caption + QStringLiteral(" *") : m_caption);
}

void CTalvoraDlg::SetModified(bool modified) {
    m_modified = modified;
    SetCaption(m_caption);
}

void CTalvoraDlg::SetNeedsRescan(bool needsRescan) {
    m_needsRescan = needsRescan;
    UpdateOkButton();
}

void CTalvoraDlg::SetRunning(bool running) {
    m_running = running;
    // While a run holds the document, nothing may change it under the run.
    m_richEdit->setReadOnly(running);
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_titleButton, m_voiceButton, m_titleEdit, m_saveButton, m_loadButton, m_setupButton,
             m_sectionList, m_speedSlider, m_fontSizeSlider, m_audiobookButton})
        w->setEnabled(!running);
    setAcceptDrops(!running);
    m_progress->setVisible(running);
    if (running) {
        m_progress->setMaximum(std::max(1, m_runCount));
        m_progress->setValue(0);
    }
    UpdateOkButton();
}

void CTalvoraDlg::UpdateOkButton() {
    m_okButton->setText(m_running       ? QStringLiteral("Stopp")
                        : m_needsRescan ? QStringLiteral("Scan..")
                                        : QStringLiteral("OK"));
}

bool CTalvoraDlg::IsTicked(int section) const {
    return section >= 0 && static_cast<size_t>(section) < m_ticks.size() &&
           m_ticks[static_cast<size_t>(section)] != 0;
}

void CTalvoraDlg::SetTicked(int section, bool ticked) {
    if (section < 0)
        return;
    if (static_cast<size_t>(section) >= m_ticks.size())
        m_ticks.resize(static_cast<size_t>(section) + 1, 0);
    m_ticks[static_cast<size_t>(section)] = ticked ? 1 : 0;
    const int row = m_sectionList->RowOfSection(section);
    if (row >= 0 && (m_sectionList->GetCheck(row) != 0) != ticked)
        m_sectionList->SetCheck(row, ticked);
}

void CTalvoraDlg::ClearTicks() {
    for (size_t section = 0; section < m_ticks.size(); ++section)
        SetTicked(static_cast<int>(section), false);
    m_ticks.clear();
}

void CTalvoraDlg::onListCheckChanged(int row, bool ticked) {
    const int section = m_sectionList->GetItemSection(row);
    if (section >= 0)
        SetTicked(section, ticked);
}

void CTalvoraDlg::SetSpeedShown(const QString& speed) {
    m_speedShown = speed;
    m_speedLabel->setText(speed);
}

// ------------------------------------------------------- layout and keys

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
