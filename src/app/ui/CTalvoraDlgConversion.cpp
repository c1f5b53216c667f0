// The main window's conversion run: OK plans the jobs, the controller runs
// them in the background, the window shows their progress and results.
#include "app/ui/CTalvoraDlg.h"

#include "app/ui/DialogSeam.h"
#include "controls/ui/CReportCtrl.h"
#include "document/TextSegment.h"
#include "document/ui/RichEditor.h"
#include "speech/ConversionController.h"
#include "speech/ConversionPlan.h"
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
    const QString text = m_richEdit->GetText();
    if (g_textSegments.empty()) {
        const QString voice = m_voiceCombo->currentIndex() >= 0 ? m_voiceCombo->currentText()
                                                                : QStringLiteral("onyx");
        startConversion({ConversionPlan::ForWholeText(text, voice, m_speedShown, m_documentFolder,
                                                      m_documentName)},
                        false, RunSettings());
        return;
    }
    std::vector<bool> ticked(g_textSegments.size(), false);
    for (size_t section = 0; section < ticked.size(); ++section)
        ticked[section] = IsTicked(static_cast<int>(section));
    m_apiKey = m_apiKey.trimmed();
    std::vector<ConversionJob> jobs =
        ConversionPlan::ForSections(text, g_textSegments, ticked, m_documentFolder, m_documentName);
    const SynthesisSettings settings = RunSettings();
    if (SynthesisConfig::ChangedOnly(PrefPath()))
        ConversionPlan::MarkUnchanged(jobs, settings);
    startConversion(std::move(jobs), true, settings);
}

SynthesisSettings CTalvoraDlg::RunSettings() const {
    SynthesisSettings settings = SynthesisConfig::Load(PrefPath(), m_apiKey, m_baseUrl);
    settings.http.hd = m_hdCheck->isChecked();
    settings.documentName = m_documentName;
    settings.sectionCount = static_cast<int>(g_textSegments.size());
    return settings;
}

void CTalvoraDlg::startConversion(std::vector<ConversionJob> jobs, bool sections,
                                  const SynthesisSettings& settings) {
    m_runSections = sections;
    m_runComplete = jobs.empty();
    m_runCount = static_cast<int>(jobs.size());
    m_modelRetired = false;
    if (!jobs.empty()) {
        if (sections)
            m_readDifferently.clear();
        SetRunning(true);
        const ConversionPlan::Estimate estimate = ConversionPlan::Estimated(jobs);
        if (settings.IsPaid()) {
            // The services charge by the character: say how many go out,
            // what they buy and what is left out.
            m_statusText->setText(ConversionPlan::EstimateText(
                estimate, SynthesisSettings::EngineName(settings.engine)));
        } else if (estimate.unchanged > 0) {
            m_statusText->setText(ConversionPlan::UnchangedText(estimate.unchanged));
        }
    }
    m_run->Start(std::move(jobs), settings);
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
    m_apiKey = m_apiKey.trimmed();
    // Every section goes into the book; only missing and outdated files are made.
    const SynthesisSettings settings = RunSettings();
    std::vector<ConversionJob> jobs = ConversionPlan::ForAllSections(
        m_richEdit->GetText(), g_textSegments, m_documentFolder, m_documentName, settings);
    m_audiobookChapters = Audiobook::ChaptersOf(jobs);
    m_audiobookPending = true;
    m_audiobookPath.clear();
    startConversion(std::move(jobs), true, settings);
}

void CTalvoraDlg::finishAudiobook() {
    m_audiobookPending = false;
    const QString previous = m_statusText->text();
    if (!m_runComplete) {
        m_statusText->setText(previous + QStringLiteral("\n\nDas Hörbuch wurde nicht erstellt: "
                                                        "nicht alle Abschnitte sind umgewandelt."));
        return;
    }
    const QString path = Audiobook::DefaultPath(m_documentFolder, m_documentName);
    const Audiobook::Result book =
        Audiobook::Write(m_audiobookChapters, m_documentName, path,
                         Audiobook::PlaylistPath(m_documentFolder, m_documentName));
    if (!book.ok) {
        m_statusText->setText(previous + QStringLiteral("\n\nDas Hörbuch wurde nicht erstellt: ") +
                              book.error);
        return;
    }
    m_audiobookPath = path;
    m_statusText->setText(previous + QStringLiteral("\n\nHörbuch: %1 (%2 Kapitel, %3)")
                                         .arg(path)
                                         .arg(m_audiobookChapters.size())
                                         .arg(ConversionPlan::DurationText(book.totalMs)));
}

void CTalvoraDlg::onConversionSummary(const ConversionRun::Summary& summary) {
    m_runComplete = summary.converted + summary.unchanged == m_runCount;
    if (m_runCount > 1 || summary.unchanged > 0)
        m_statusText->setText(m_statusText->text() + QStringLiteral("\n\n") +
                              ConversionRun::SummaryText(summary));
}

void CTalvoraDlg::onConversionEnded() {
    SetRunning(false);
    if (m_runSections) {
        // After a run every row is unticked and in section order again.
        ClearTicks();
        RefillSectionList();
    }
    if (m_audiobookPending)
        finishAudiobook();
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
