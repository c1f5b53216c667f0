// The main window's playback: a click on a row plays its section's MP3, a
// second click stops it; a right click shows the section in the editor.
#include "app/ui/CTalvoraDlg.h"

#include "app/VoiceProbe.h"
#include "app/ui/DialogSeam.h"
#include "controls/ui/CReportCtrl.h"
#include "document/TextSegment.h"
#include "document/ui/RichEditor.h"
#include "playback/AudioLibrary.h"

#include "text/NumberText.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QSlider>

void CTalvoraDlg::OnNMClickSectionList(int row, int column) {
    if (row < 0 || column <= 0)
        return;
    if (AudioLibrary::ChannelIsActive(m_player.m_stream) == AudioLibrary::kPlaying) {
        m_player.StopAndFree();
        return;
    }
    // The row's section names the file, so a sorted list plays the right one.
    const int section = m_sectionList->GetItemSection(row);
    if (section < 0 || static_cast<size_t>(section) >= g_textSegments.size())
        return;
    const QString path = SectionAudioPath(section);
    if (!QFileInfo::exists(path)) {
        m_statusText->setText(QStringLiteral("Die Datei existiert nicht."));
        return;
    }
    playFile(path, QFileInfo(path).fileName());
}

void CTalvoraDlg::playFile(const QString& path, const QString& shown) {
    m_statusText->setText(QStringLiteral("play.. \n") + shown);
    m_player.StopAndFree();
    m_player.m_stream = AudioLibrary::StreamCreateFile(path);
    if (m_player.m_stream != 0)
        AudioLibrary::ChannelPlay(m_player.m_stream);
    else
        DialogSeam::Message(nullptr, QStringLiteral("Fehler beim Laden der MP3-Datei"),
                            QStringLiteral("Fehler"), DialogSeam::Icon::Error);
}

void CTalvoraDlg::OnBnClickedProbe() {
    // Playing, a sample stops as a section does.
    if (AudioLibrary::ChannelIsActive(m_player.m_stream) == AudioLibrary::kPlaying) {
        m_player.StopAndFree();
        return;
    }
    if (m_probe->IsMaking() || IsConverting())
        return;
    const QString voice =
        m_voiceCombo->currentIndex() >= 0 ? m_voiceCombo->currentText() : QStringLiteral("echo");
    const QString speed = NumberText::Fixed(m_speedSlider->value() * 0.25, 2);
    const std::shared_ptr<const SpeechEngine> engine = RunSetup().engine;
    if (m_probe->Request(engine, voice, speed)) {
        playFile(m_probe->Path(), m_probe->Shown());
        return;
    }
    m_statusText->setText(QStringLiteral("Probe wird erstellt (%1)...").arg(engine->Info().name));
}

bool CTalvoraDlg::IsMakingProbe() const {
    return m_probe->IsMaking();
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
