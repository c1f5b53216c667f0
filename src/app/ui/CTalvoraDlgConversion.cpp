// The main window's conversion run: OK plans the jobs, the controller runs
// them in the background, the window shows their progress and results.
#include "app/ui/CTalvoraDlg.h"

#include "app/ui/DialogSeam.h"
#include "controls/ui/CReportCtrl.h"
#include "document/TextSegment.h"
#include "document/ui/RichEditor.h"
#include "speech/ConversionController.h"
#include "speech/ConversionPlan.h"
#include "speech/SpeechEngine.h"
#include "speech/SynthesisConfig.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

#include <utility>

void CTalvoraDlg::OnBnClickedOk() {
    if (IsConverting()) {
        // During a run the button stops it.
        m_run->Stop();
        m_statusText->setText(QStringLiteral("Umwandlung wird abgebrochen..."));
        return;
    }
    // A load under way is about to replace the text.
    if (IsLoading())
        return;
    m_player.StopAndFree();
    if (m_needsRescan) {
        RebuildSections();
        SetNeedsRescan(false);
        return;
    }
    if (m_documentFolder.isEmpty()) {
        OnBnClickedSave();
        // Without a document folder the files would land in whatever folder
        // the program was started from.
        if (m_documentFolder.isEmpty())
            return;
    }
    ConversionFlow::Request request;
    if (g_textSegments.empty()) {
        request.scope = ConversionFlow::Scope::WholeText;
        request.voice = m_voiceCombo->currentIndex() >= 0 ? m_voiceCombo->currentText() : QString();
        request.speed = m_speedShown;
    } else {
        request.ticked.assign(g_textSegments.size(), false);
        for (size_t section = 0; section < request.ticked.size(); ++section)
            request.ticked[section] = IsTicked(static_cast<int>(section));
    }
    startConversion(request);
}

ConversionFlow::Plan CTalvoraDlg::RunSetup() const {
    ConversionFlow::Request request;
    request.hd = m_hdCheck->isChecked();
    return ConversionFlow::Setup({QString(), g_textSegments, m_documentFolder, m_documentName},
                                 request, RunEnvironment());
}

ConversionFlow::Document CTalvoraDlg::RunDocument() const {
    return {m_richEdit->GetText(), g_textSegments, m_documentFolder, m_documentName};
}

ConversionFlow::Environment CTalvoraDlg::RunEnvironment() const {
    return {PrefPath(), m_apiKey, m_baseUrl};
}

void CTalvoraDlg::startConversion(const ConversionFlow::Request& scoped) {
    ConversionFlow::Request request = scoped;
    request.hd = m_hdCheck->isChecked();
    m_apiKey = m_apiKey.trimmed();
    m_runPlan = ConversionFlow::Prepare(RunDocument(), request, RunEnvironment());
    m_runSections = request.scope != ConversionFlow::Scope::WholeText;
    m_successor.clear();
    m_runStatus.clear();
    if (!m_runPlan.jobs.empty()) {
        if (m_runSections)
            m_readDifferently.clear();
        SetRunning(true);
        if (const QString announcement = m_runPlan.Announcement(); !announcement.isEmpty())
            showRunStatus(announcement);
    }
    m_run->Start(m_runPlan);
}

void CTalvoraDlg::showRunStatus(const QString& text) {
    m_runStatus = text;
    m_statusText->setText(text);
}

void CTalvoraDlg::onConversionStarting(int index, int count, const ConversionJob& job) {
    m_progress->setMaximum(count);
    m_progress->setValue(index + 1);
    if (job.section < 0 || job.section >= static_cast<int>(g_textSegments.size()))
        return;
    // Shown once the editor has laid the text out up to there: a long text
    // just loaded would otherwise be laid out all at once.
    m_richEdit->SelectWhenLaidOut(g_textSegments[static_cast<size_t>(job.section)].textRange);
    if (job.hasMarker)
        CopyToClipboard(job.bodyText);
}

void CTalvoraDlg::onConversionFinished(int index, const ConversionJob& job,
                                       const SectionSynthesis::Result& result) {
    Q_UNUSED(index);
    const SynthesisOutcome& outcome = result.outcome;
    if (outcome.cancelled()) {
        showRunStatus(QStringLiteral("Umwandlung abgebrochen."));
        return;
    }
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
    showRunStatus(text);
}

void CTalvoraDlg::OnBnClickedAudiobook() {
    if (IsConverting() || IsLoading())
        return;
    m_player.StopAndFree();
    if (m_needsRescan) {
        // The book follows the text as it is now.
        RebuildSections();
        SetNeedsRescan(false);
    }
    if (m_documentFolder.isEmpty()) {
        OnBnClickedSave();
        if (m_documentFolder.isEmpty())
            return;
    }
    if (g_textSegments.empty()) {
        m_statusText->setText(QStringLiteral("Das Dokument hat keine Abschnitte; ein Hörbuch "
                                             "braucht mindestens einen fett geschriebenen Titel."));
        return;
    }
    // Every section goes into the book; only missing and outdated files are made.
    ConversionFlow::Request request;
    request.scope = ConversionFlow::Scope::All;
    request.audiobook = true;
    m_audiobookPath.clear();
    startConversion(request);
}

void CTalvoraDlg::onConversionSummary(const ConversionFlow::Report& report) {
    m_successor = report.successor;
    QStringList texts{m_runStatus};
    if (m_runPlan.jobs.size() > 1 || report.summary.unchanged > 0)
        texts << ConversionRun::SummaryText(report.summary);
    if (const QString book = report.BookText(m_runPlan); !book.isEmpty())
        texts << book;
    if (report.book && report.book->ok)
        m_audiobookPath = m_runPlan.audiobookPath;
    texts.removeAll(QString());
    showRunStatus(texts.join(QStringLiteral("\n\n")));
}

void CTalvoraDlg::onConversionEnded() {
    SetRunning(false);
    if (m_runSections) {
        // After a run every row is unticked and in section order again.
        ClearTicks();
        RefillSectionList();
    }
    if (!m_successor.isEmpty()) {
        const QString successor = std::exchange(m_successor, QString());
        const auto answer = DialogSeam::Message(
            this,
            m_runPlan.engine->Info().retiredText +
                QStringLiteral("\n\nSoll künftig \"%1\" sprechen?")
                    .arg(SpeechEngine::Describe(successor).name),
            QStringLiteral("Sprachausgabe abgeschaltet"), DialogSeam::Icon::Warning,
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        if (answer == QMessageBox::Yes) {
            SynthesisConfig::StoreEngine(PrefPath(), successor);
            ShowEngine();
        }
    }
}

void CTalvoraDlg::ShowEngine() {
    m_engineLabel->setText(
        QStringLiteral("Sprachausgabe: ") +
        SpeechEngine::Describe(SynthesisConfig::ActiveEngine(PrefPath(), m_apiKey)).name);
}

bool CTalvoraDlg::IsConverting() const {
    return m_run->IsRunning();
}

void CTalvoraDlg::WaitForConversion() {
    m_run->Wait();
}

void CTalvoraDlg::CopyToClipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        DialogSeam::AppMessage(this, QStringLiteral("Fehler beim Öffnen des Zwischenspeichers."));
        return;
    }
    clipboard->setText(text);
}
