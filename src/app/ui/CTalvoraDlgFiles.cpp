// The main window's document files: save, load, drop and auto-save.
#include "app/ui/CTalvoraDlg.h"

#include "app/DocumentSession.h"
#include "app/VoiceProbe.h"
#include "app/ui/DialogSeam.h"
#include "controls/ui/CReportCtrl.h"
#include "document/ui/RichEditor.h"
#include "files/DocumentFile.h"
#include "files/DocumentFormats.h"
#include "files/ui/DocumentLoader.h"
#include "settings/RecentFolder.h"
#include "speech/ConversionController.h"
#include "speech/SpeechEngine.h"

#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QSlider>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

const QString kRtfFilter = QStringLiteral("Rich Text Files (*.rtf);;All Files (*)");

} // namespace

void CTalvoraDlg::SetDocumentWriteObserver(std::function<void(const QString& path)> observer) {
    DocumentSession::SetWriteObserver(std::move(observer));
}

bool CTalvoraDlg::MaybeSaveChanges() {
    if (IsConverting())
        return false;
    if (!HasUnsavedChanges())
        return true;
    const QMessageBox::StandardButton answer = DialogSeam::Message(
        this,
        QStringLiteral("Das Dokument wurde geändert. Sollen die Änderungen gespeichert werden?"),
        DialogSeam::ApplicationTitle(), DialogSeam::Icon::Question,
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    if (answer == QMessageBox::Discard)
        return true;
    if (answer != QMessageBox::Save)
        return false;
    SaveCurrentDocument();
    return !HasUnsavedChanges();
}

bool CTalvoraDlg::SaveCurrentDocument() {
    if (m_session->HasPath()) {
        const QString path = m_session->Folder() + m_session->Name() + QStringLiteral(".rtf");
        // A document read from another format is written beside it; a file
        // already standing under that name is not the document's, so it is
        // only replaced when the user says so.
        if (m_session->ImportedFrom().isEmpty() || !QFileInfo::exists(path) ||
            DialogSeam::Message(this,
                                QStringLiteral("Die Datei \"%1\" gibt es schon. Soll sie durch "
                                               "das Dokument ersetzt werden?")
                                    .arg(QDir::toNativeSeparators(path)),
                                DialogSeam::ApplicationTitle(), DialogSeam::Icon::Question,
                                QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No) == QMessageBox::Yes)
            return SaveDocument(path);
    }
    const QString path =
        DialogSeam::SaveFileName(this, kRtfFilter, QStringLiteral("rtf"), fileDialogFolder());
    rememberFolderOf(path);
    return !path.isEmpty() && SaveDocument(path);
}

QString CTalvoraDlg::fileDialogFolder() const {
    // A document read from another format has its folder too: it is
    // written beside its source.
    if (!m_session->Folder().isEmpty() && QFileInfo(m_session->Folder()).isDir())
        return m_session->Folder();
    return RecentFolder::Read(PrefPath());
}

void CTalvoraDlg::rememberFolderOf(const QString& chosen) const {
    if (!chosen.isEmpty())
        RecentFolder::RememberFileIn(PrefPath(), chosen);
}

void CTalvoraDlg::reject() {
    // "Abbrechen" and the close box end the program, but never throw away
    // unsaved changes or requests under way without asking; a load under
    // way is given up (the question is about the text shown).
    cancelLoad();
    if (IsConverting()) {
        // Asked once: while the window waits for the requests to end, a
        // further close changes nothing ("Stopp" drops them).
        if (m_run->IsFinishingUnderWay() || !endRunForClosing())
            return;
    }
    if (MaybeSaveChanges())
        QDialog::reject();
}

bool CTalvoraDlg::endRunForClosing() {
    const int underWay = std::max(1, m_run->UnderWay());
    const bool paid = m_run->RunPlan().engine && m_run->RunPlan().engine->Info().paid;
    QString text = underWay == 1 ? QStringLiteral("Eine Umwandlung läuft: beenden und die "
                                                  "laufende Anfrage verwerfen?")
                                 : QStringLiteral("Eine Umwandlung läuft: beenden und %1 "
                                                  "laufende Anfragen verwerfen?")
                                       .arg(underWay);
    if (paid)
        text += QStringLiteral("\nWas schon gesendet ist, ist bezahlt; die Antworten gingen "
                               "verloren.");
    text += QStringLiteral("\n\n„Nein“ wartet, bis sie fertig sind (ihre Dateien bleiben), "
                           "beginnt keinen weiteren Abschnitt und beendet dann.\n„Abbrechen“ "
                           "wandelt weiter um.");
    const QMessageBox::StandardButton answer = DialogSeam::Message(
        this, text, DialogSeam::ApplicationTitle(), DialogSeam::Icon::Question,
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::No);
    // The run may have ended while the question was open.
    if (!IsConverting())
        return answer != QMessageBox::Cancel;
    if (answer == QMessageBox::Yes) {
        m_run->Stop();
        WaitForConversion();
        return true;
    }
    if (answer == QMessageBox::No) {
        m_run->FinishUnderWay();
        m_statusText->setText(QStringLiteral("Die laufenden Anfragen werden fertig, dann "
                                             "schließt das Programm."));
    }
    return false;
}

bool CTalvoraDlg::SaveDocument(const QString& path) {
    QString error;
    if (!m_session->Save(path, m_richEdit->GetRichText(), &error)) {
        DialogSeam::Message(
            this,
            QStringLiteral("Das Dokument konnte nicht gespeichert werden:\n%1\n\n%2")
                .arg(QDir::toNativeSeparators(path), error),
            QStringLiteral("Fehler"), DialogSeam::Icon::Error);
        return false;
    }
    return true;
}

bool CTalvoraDlg::LoadDocument(const QString& path) {
    startLoad(path, std::nullopt, false);
    // The window goes on answering meanwhile; it may be gone when the wait
    // ends, so nothing of it is touched after.
    return m_session->WaitForLoad();
}

void CTalvoraDlg::startLoad(const QString& path, std::optional<int> fontSize, bool report) {
    // A newer load wins; a LoadDocument waiting for the older one returns false.
    cancelLoad(true);
    m_session->StartLoad({path, fontSize, report, m_statusText->text()});
    m_statusText->setText(QStringLiteral("%1 wird geladen...").arg(QDir::toNativeSeparators(path)));
    updateControls();
    m_richEdit->HoldInput(true);
    m_loader->Start(path, fontSize ? std::optional<int>(*fontSize * 20) : std::nullopt,
                    m_richEdit->Style(), SpeechEngine::KnownVoices());
}

void CTalvoraDlg::onDocumentLoaded() {
    DocumentLoader::Result result = m_loader->TakeResult();
    if (!IsLoading())
        return;
    if (!result.read) {
        // A device, a pipe, a file far beyond any document or a format
        // pandoc could not read is worth saying why; bytes that are no RTF
        // are not. Nothing of the current document changes.
        using Failure = DocumentFile::ReadFailure;
        const Failure failure = result.failure;
        const bool tell = failure == Failure::NotAFile || failure == Failure::TooLarge ||
                          failure == Failure::NoConverter || failure == Failure::ConversionFailed;
        const QString message = result.failureMessage;
        endLoad(false);
        if (tell)
            DialogSeam::Message(this, message, QStringLiteral("Fehler"), DialogSeam::Icon::Error);
        return;
    }
    m_session->TakeRead(std::move(*result.read), listedSpeeds(), RunEnvironment(),
                        m_hdCheck->isChecked());
}

void CTalvoraDlg::makeLoadRows(int first, int last) {
    m_loadRows.Append(*m_sectionList, sectionRows(m_session->LoadedRead().segments, first, last,
                                                  m_session->LoadedFileStates()));
}

void CTalvoraDlg::showLoadedDocument() {
    const DocumentFile::Loaded& read = m_session->LoadedRead();
    m_richEdit->AdoptDocument(m_loader->TakeDocument(), read.text.text());
    const std::optional<int> fontSize = m_session->LoadUnderWay().fontSize;
    m_session->ShowLoaded();
    m_sectionList->ReplaceAllRows(std::exchange(m_loadRows, {}));
    if (fontSize)
        applyFontSize(*fontSize, false);
    endLoad(true);
}

void CTalvoraDlg::endLoad(bool loaded) {
    const std::optional<DocumentSession::LoadRequest> load = m_session->EndLoad(loaded);
    if (!load)
        return;
    m_loadRows = {};
    updateControls();
    // What was typed meanwhile goes into the text shown now.
    m_richEdit->HoldInput(false);
    if (load->report) {
        const DocumentFormat* format = DocumentFormats::ForFile(load->path);
        const QString kind = format ? format->Name() : QStringLiteral("RTF");
        m_statusText->setText(loaded ? QStringLiteral("%1-Datei erfolgreich geladen.").arg(kind)
                                     : QStringLiteral("Fehler beim Laden der %1-Datei.").arg(kind));
    } else {
        // The lines of the document shown before go with it.
        m_statusText->setText(loaded ? QString() : load->statusBefore);
    }
    if (loaded)
        showEstimate(QString());
    // "Laden" applies the slider's size also when the file could not be read.
    if (load->fontSize && !loaded)
        ApplyFontSize(*load->fontSize);
}

void CTalvoraDlg::cancelLoad(bool anotherFollows) {
    const std::optional<DocumentSession::LoadRequest> load = m_session->EndLoad(false);
    if (!load)
        return;
    m_loader->Cancel();
    m_loadRows = {};
    m_statusText->setText(load->statusBefore);
    if (!anotherFollows) {
        // What was typed for the text that never came goes with it: in the
        // text shown it would be a change nobody made there (and the
        // start-up document's name already stands for that text).
        m_richEdit->DropHeldInput();
        updateControls();
        m_richEdit->HoldInput(false);
    }
}

void CTalvoraDlg::OnBnClickedSave() {
    const QString path =
        DialogSeam::SaveFileName(this, kRtfFilter, QStringLiteral("rtf"), fileDialogFolder());
    if (path.isEmpty())
        return;
    rememberFolderOf(path);
    // The document takes the new folder and name only once it is written there.
    SaveDocument(path);
}

void CTalvoraDlg::OnBnClickedLoad() {
    if (!MaybeSaveChanges())
        return;
    const QString path =
        DialogSeam::OpenFileName(this, DocumentFormats::OpenFilter(), fileDialogFolder());
    if (path.isEmpty()) {
        ApplyFontSize(m_fontSizeSlider->value());
        return;
    }
    rememberFolderOf(path);
    // The slider's size goes into the text as it is read: changing the size
    // of all of a long text once it is shown would lay it out at once.
    startLoad(path, m_fontSizeSlider->value(), false);
}

void CTalvoraDlg::OnDropFiles(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    const QString path = paths.constFirst().left(259);
    const DocumentFormat* format = DocumentFormats::ForFile(path);
    if (!format) {
        m_statusText->setText(QStringLiteral("Nur Dateien der Formate %1 werden unterstützt.")
                                  .arg(DocumentFormats::NamesText()));
        return;
    }
    if (!MaybeSaveChanges())
        return;
    // The status line tells the outcome once the load has ended.
    startLoad(path, std::nullopt, true);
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

void CTalvoraDlg::OnTimer(int id) {
    if (id != kAutoSaveTimerId || !m_session->HasPath())
        return;
    m_session->AutoSave(m_richEdit->GetRichText());
}

QString CTalvoraDlg::RecoveryPath() const {
    return m_session->RecoveryPath();
}

void CTalvoraDlg::OnTerminateSignal(int signal) {
    Q_UNUSED(signal);
    if (DialogSeam::IsEnding())
        return;
    // Dialogs and boxes open now close unanswered, and none opens any more.
    // This call may run inside one of them (its event loop delivers the
    // signal), so nothing here waits for anything that one could hold up:
    // the run is told to stop, and the window's end waits for it once the
    // dialogs have returned.
    DialogSeam::CloseAllForEnd();
    m_probe->Cancel();
    // The text shown is what unsaved changes are kept of.
    cancelLoad();
    m_run->Stop();
    if (HasUnsavedChanges()) {
        QString error;
        if (m_session->KeepForRecovery(m_richEdit->GetRichText(), &error))
            std::fprintf(stderr, "%s\n",
                         qPrintable(QStringLiteral("Sprechwerk: ungesicherte Änderungen in %1 "
                                                   "aufbewahrt.")
                                        .arg(RecoveryPath())));
        else
            std::fprintf(stderr, "%s\n",
                         qPrintable(QStringLiteral("Sprechwerk: ungesicherte Änderungen konnten "
                                                   "nicht aufbewahrt werden: %1")
                                        .arg(error)));
    }
    done(QDialog::Rejected);
}

bool CTalvoraDlg::OnSessionEnd(bool mayAsk) {
    cancelLoad();
    if (mayAsk) {
        if (IsConverting()) {
            m_run->Stop();
            WaitForConversion();
        }
        return MaybeSaveChanges();
    }
    // The session ends without a question: no further paid request goes
    // out, and the changes are kept at once, without waiting for the run.
    m_run->Stop();
    if (HasUnsavedChanges())
        m_session->KeepForRecovery(m_richEdit->GetRichText());
    return true;
}
