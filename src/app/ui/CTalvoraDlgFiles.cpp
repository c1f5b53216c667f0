// The main window's document files: save, load, drop and auto-save.
#include "app/ui/CTalvoraDlg.h"

#include "app/VoiceProbe.h"
#include "app/ui/DialogSeam.h"
#include "controls/ui/CReportCtrl.h"
#include "document/SectionScanner.h"
#include "document/TextSegment.h"
#include "document/ui/RichEditor.h"
#include "files/DocumentFile.h"
#include "files/DocumentFormats.h"
#include "files/DocumentPath.h"
#include "files/RtfWriter.h"
#include "files/ui/DocumentLoader.h"
#include "settings/Settings.h"
#include "speech/ConversionController.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QSlider>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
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
    // unsaved changes without asking; a run under way is stopped first, a
    // load under way is given up (the question is about the text shown).
    cancelLoad();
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
    PendingLoad& load = startLoad(path, std::nullopt, false);
    bool loaded = false;
    QEventLoop waiting;
    load.waiter = &waiting;
    load.loaded = &loaded;
    // The window goes on answering meanwhile. When the load ends, also by a
    // newer one or by the window's end, the loop ends; the window may be
    // gone then, so nothing of it is touched after.
    waiting.exec();
    return loaded;
}

CTalvoraDlg::PendingLoad& CTalvoraDlg::startLoad(const QString& path, std::optional<int> fontSize,
                                                 bool report) {
    // A newer load wins; a LoadDocument waiting for the older one returns false.
    cancelLoad(true);
    m_load = std::make_unique<PendingLoad>();
    m_load->path = path;
    m_load->fontSize = fontSize;
    m_load->report = report;
    m_load->statusBefore = m_statusText->text();
    m_statusText->setText(QStringLiteral("%1 wird geladen...").arg(QDir::toNativeSeparators(path)));
    updateControls();
    m_richEdit->HoldInput(true);
    m_loader->Start(path, fontSize ? std::optional<int>(*fontSize * 20) : std::nullopt,
                    m_richEdit->Style());
    return *m_load;
}

void CTalvoraDlg::onDocumentLoaded() {
    DocumentLoader::Result result = m_loader->TakeResult();
    if (!m_load)
        return;
    if (!result.read || !result.document) {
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
    PendingLoad& load = *m_load;
    load.read = std::move(*result.read);
    load.document = std::move(result.document);
    load.folder = DocumentPath::folder(load.path);
    load.name = DocumentFormats::NameOf(load.path);
    // Speeds as a rescan gives them (by title from the list shown before),
    // then those the file's groups name.
    std::vector<TextSegment>& segments = load.read.segments;
    SectionScanner::CarrySpeeds(segments, listedSpeeds());
    for (size_t i = 0; i < segments.size() && i < load.read.fileSpeeds.size(); ++i) {
        if (!std::isnan(load.read.fileSpeeds[i]))
            segments[i].speed = load.read.fileSpeeds[i];
    }
    fillListStep();
}

void CTalvoraDlg::fillListStep(bool all) {
    if (!m_load)
        return;
    // A list of many thousand sections is made a few milliseconds at a time.
    constexpr qint64 kStepMs = 8;
    constexpr qsizetype kRows = 256;
    QElapsedTimer clock;
    clock.start();
    PendingLoad& load = *m_load;
    const qsizetype count = qsizetype(load.read.segments.size());
    while (load.rows.size() < count) {
        const qsizetype first = load.rows.size();
        const qsizetype end = std::min(count, first + kRows);
        load.rows.Append(*m_sectionList,
                         sectionRows(load.read.segments, size_t(first), size_t(end), load.folder,
                                     load.name, &load.read.text.text()));
        if (!all && load.rows.size() < count && clock.elapsed() >= kStepMs) {
            m_loadStep->start();
            return;
        }
    }
    m_loadStep->stop();
    showLoadedDocument();
}

void CTalvoraDlg::showLoadedDocument() {
    PendingLoad& load = *m_load;
    m_richEdit->AdoptDocument(std::move(load.document), load.read.text.text());
    // Folder and name change only with a document that could be read.
    m_documentFolder = load.folder;
    m_documentName = load.name;
    m_importedFrom = load.read.imported ? load.path : QString();
    m_readDifferently.clear();
    g_textSegments = std::move(load.read.segments);
    // Every row unticked.
    m_ticks.assign(g_textSegments.size(), 0);
    m_sectionList->ReplaceAllRows(std::move(load.rows));
    if (load.fontSize)
        applyFontSize(*load.fontSize, false);
    SetModified(false);
    SetCaption(m_documentName);
    startAutoSaveTimer();
    endLoad(true);
}

void CTalvoraDlg::endLoad(bool loaded) {
    const std::unique_ptr<PendingLoad> load = std::move(m_load);
    if (!load)
        return;
    m_loadStep->stop();
    updateControls();
    // What was typed meanwhile goes into the text shown now.
    m_richEdit->HoldInput(false);
    if (load->report) {
        const DocumentFormat* format = DocumentFormats::ForFile(load->path);
        const QString kind = format ? format->Name() : QStringLiteral("RTF");
        m_statusText->setText(loaded ? QStringLiteral("%1-Datei erfolgreich geladen.").arg(kind)
                                     : QStringLiteral("Fehler beim Laden der %1-Datei.").arg(kind));
    } else
        m_statusText->setText(load->statusBefore);
    // "Laden" applies the slider's size also when the file could not be read.
    if (load->fontSize && !loaded)
        ApplyFontSize(*load->fontSize);
    if (load->waiter) {
        *load->loaded = loaded;
        load->waiter->quit();
    }
}

void CTalvoraDlg::cancelLoad(bool anotherFollows) {
    const std::unique_ptr<PendingLoad> load = std::move(m_load);
    if (!load)
        return;
    m_loader->Cancel();
    m_loadStep->stop();
    m_statusText->setText(load->statusBefore);
    if (!anotherFollows) {
        // What was typed for the text that never came goes with it: in the
        // text shown it would be a change nobody made there (and the
        // start-up document's name already stands for that text).
        m_richEdit->DropHeldInput();
        updateControls();
        m_richEdit->HoldInput(false);
    }
    if (load->waiter) {
        *load->loaded = false;
        load->waiter->quit();
    }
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
    if (path.isEmpty()) {
        ApplyFontSize(m_fontSizeSlider->value());
        return;
    }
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
    m_probe->Cancel();
    // The text shown is what unsaved changes are kept of.
    cancelLoad();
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
