// The main window's document files: save, load, drop and auto-save.
#include "app/ui/CTalvoraDlg.h"

#include "app/ui/DialogSeam.h"
#include "document/TextSegment.h"
#include "document/ui/RichEditor.h"
#include "files/DocumentFile.h"
#include "files/DocumentFormats.h"
#include "files/DocumentPath.h"
#include "files/RtfWriter.h"
#include "settings/Settings.h"
#include "speech/ConversionController.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QSlider>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>

namespace {

const QString kRtfFilter = QStringLiteral("Rich Text Files (*.rtf);;All Files (*)");

std::function<void(const QString&)>& writeObserver() {
    static std::function<void(const QString&)> observer;
    return observer;
}

} // namespace

void CTalvoraDlg::SetDocumentWriteObserver(std::function<void(const QString& path)> observer) {
    writeObserver() = std::move(observer);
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
    SaveCurrentDocument();
    return !HasUnsavedChanges();
}

bool CTalvoraDlg::SaveCurrentDocument() {
    if (!m_documentFolder.isEmpty() && !m_documentName.isEmpty()) {
        const QString path = m_documentFolder + m_documentName + QStringLiteral(".rtf");
        // A document read from another format is written beside it; a file
        // already standing under that name is not the document's, so it is
        // only replaced when the user says so.
        if (m_importedFrom.isEmpty() || !QFileInfo::exists(path) ||
            DialogSeam::Message(this,
                                QStringLiteral("Die Datei \"%1\" gibt es schon. Soll sie durch "
                                               "das Dokument ersetzt werden?")
                                    .arg(QDir::toNativeSeparators(path)),
                                QStringLiteral("Sprechwerk"), DialogSeam::Icon::Question,
                                QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No) == QMessageBox::Yes)
            return SaveDocument(path);
    }
    const QString path = DialogSeam::SaveFileName(this, kRtfFilter, QStringLiteral("rtf"));
    return !path.isEmpty() && SaveDocument(path);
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

CTalvoraDlg::DocumentSnapshot CTalvoraDlg::Snapshot(const QString& path,
                                                    DocumentFile::Name name) const {
    return {path, RtfWriter::write(m_richEdit->GetRichText()), TableSpeeds(), name};
}

bool CTalvoraDlg::WriteGuarded(const DocumentSnapshot& snapshot, QString* error, bool* busy) {
    // One document write at a time: the test and the clearing are one step.
    int expected = 1;
    if (!m_writeAllowed.compare_exchange_strong(expected, 0)) {
        if (error)
            *error = QStringLiteral("Eine andere Speicherung läuft noch.");
        if (busy)
            *busy = true;
        return false;
    }
    if (writeObserver())
        writeObserver()(snapshot.path);
    const bool written =
        DocumentFile::Write(snapshot.path, snapshot.rtf, snapshot.speeds, error, snapshot.name);
    m_writeAllowed = 1;
    return written;
}

bool CTalvoraDlg::SaveDocument(const QString& path) {
    // An auto-save under way finishes first; the save then writes the newer text.
    m_autoSave.waitForFinished();
    QString error;
    if (!WriteGuarded(Snapshot(path), &error)) {
        DialogSeam::Message(
            this,
            QStringLiteral("Das Dokument konnte nicht gespeichert werden:\n%1\n\n%2")
                .arg(QDir::toNativeSeparators(path), error),
            QStringLiteral("Fehler"), DialogSeam::Icon::Error);
        return false;
    }
    m_documentFolder = DocumentPath::folder(path);
    m_documentName = DocumentPath::name(path);
    m_importedFrom.clear();
    SetModified(false);
    SetCaption(m_documentName);
    startAutoSaveTimer();
    return true;
}

bool CTalvoraDlg::LoadDocument(const QString& path) {
    DocumentFormat::Failure failure;
    const std::optional<OpenedDocument> opened = DocumentFormats::Open(path, &failure);
    if (!opened) {
        // A device, a pipe, a file far beyond any document or a format
        // pandoc could not read is worth saying why; bytes that are no RTF
        // are not. Nothing of the current document changes.
        using Failure = DocumentFile::ReadFailure;
        if (failure.kind == Failure::NotAFile || failure.kind == Failure::TooLarge ||
            failure.kind == Failure::NoConverter || failure.kind == Failure::ConversionFailed)
            DialogSeam::Message(this, failure.message, QStringLiteral("Fehler"),
                                DialogSeam::Icon::Error);
        return false;
    }
    m_richEdit->SetRichText(opened->text);
    // Folder and name change only with a document that could be read.
    m_documentFolder = DocumentPath::folder(path);
    m_documentName = DocumentFormats::NameOf(path);
    m_importedFrom = opened->imported ? path : QString();

    // The list is filled once, below, with the file's speeds.
    rebuildSections(false, false);
    const std::vector<double> speeds = opened->Speeds(g_textSegments.size());
    for (size_t i = 0; i < speeds.size(); ++i)
        g_textSegments[i].speed = speeds[i];
    ClearTicks();
    RefillSectionList();
    // A loaded document shows its beginning; the caret where the scan
    // leaves it, at the last section, would have the editor lay out the
    // whole text before the window could show it.
    m_richEdit->SetSel(0, 0);

    SetModified(false);
    SetCaption(m_documentName);
    startAutoSaveTimer();
    return true;
}

void CTalvoraDlg::OnBnClickedSave() {
    const QString path = DialogSeam::SaveFileName(this, kRtfFilter, QStringLiteral("rtf"));
    if (path.isEmpty())
        return;
    // The document takes the new folder and name only once it is written there.
    SaveDocument(path);
}

void CTalvoraDlg::OnBnClickedLoad() {
    if (!MaybeSaveChanges())
        return;
    const QString path = DialogSeam::OpenFileName(this, DocumentFormats::OpenFilter());
    if (!path.isEmpty())
        LoadDocument(path);
    ApplyFontSize(m_fontSizeSlider->value());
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
    m_statusText->setText(
        LoadDocument(path) ? QStringLiteral("%1-Datei erfolgreich geladen.").arg(format->Name())
                           : QStringLiteral("Fehler beim Laden der %1-Datei.").arg(format->Name()));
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
        Snapshot(m_documentFolder + m_documentName + QStringLiteral("_autosave.rtf"),
                 DocumentFile::Name::ProgramChosen);
    m_autoSave =
        QtConcurrent::run(&m_autoSavePool, [this, snapshot] { AutoSaveThread(this, snapshot); });
}

QString CTalvoraDlg::RecoveryPath() const {
    if (!m_documentFolder.isEmpty() && !m_documentName.isEmpty())
        return m_documentFolder + m_documentName + QStringLiteral("_autosave.rtf");
    return Settings::DataHome() + QStringLiteral("/sprechwerk/Unbenannt_autosave.rtf");
}

void CTalvoraDlg::OnTerminateSignal(int signal) {
    Q_UNUSED(signal);
    if (m_ending)
        return;
    m_ending = true;
    // Dialogs and boxes open now close unanswered, and none opens any more.
    // This call may run inside one of them (its event loop delivers the
    // signal), so nothing here waits for anything that one could hold up:
    // the run is told to stop, and the window's end waits for it once the
    // dialogs have returned.
    DialogSeam::CloseAllForEnd();
    m_probeCancel.Cancel();
    m_run->Stop();
    if (m_modified) {
        const QString path = RecoveryPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        m_autoSave.waitForFinished();
        QString error;
        if (WriteGuarded(Snapshot(path, DocumentFile::Name::ProgramChosen), &error))
            std::fprintf(stderr, "%s\n",
                         qPrintable(QStringLiteral("Sprechwerk: ungesicherte Änderungen in %1 "
                                                   "aufbewahrt.")
                                        .arg(path)));
        else
            std::fprintf(stderr, "%s\n",
                         qPrintable(QStringLiteral("Sprechwerk: ungesicherte Änderungen konnten "
                                                   "nicht aufbewahrt werden: %1")
                                        .arg(error)));
    }
    done(QDialog::Rejected);
}

bool CTalvoraDlg::OnSessionEnd(bool mayAsk) {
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
    if (m_modified) {
        const QString path = RecoveryPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        m_autoSave.waitForFinished();
        WriteGuarded(Snapshot(path, DocumentFile::Name::ProgramChosen));
    }
    return true;
}

int CTalvoraDlg::AutoSaveThread(CTalvoraDlg* window, const DocumentSnapshot& snapshot) {
    // When another write is under way, this auto-save is skipped; one that
    // fails says why in the status line.
    QString error;
    bool busy = false;
    if (window->WriteGuarded(snapshot, &error, &busy) || busy)
        return 0;
    const QString text =
        QStringLiteral("Die automatische Sicherung %1 konnte nicht geschrieben werden: %2")
            .arg(QDir::toNativeSeparators(snapshot.path), error);
    QMetaObject::invokeMethod(
        window, [window, text] { window->m_statusText->setText(text); }, Qt::QueuedConnection);
    return 1;
}
