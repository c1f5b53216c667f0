#pragma once

#include "playback/CAudioPlayer.h"
#include "speech/PronunciationList.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTableWidget;
class SpeechEngine;
class VoiceProbe;

// The dialog "Aussprache": the pronunciation list as a table "Schreibweise →
// Aussprache" with a tick for entries that match in any case. OK hands the
// list back to the settings dialog, which stores it with its own OK; Cancel
// leaves it as it was. "Anhören" speaks the selected entry in a short
// sentence.
class PronunciationDlg : public QDialog {
    Q_OBJECT

public:
    PronunciationDlg(QWidget* parent, const PronunciationList& list);
    ~PronunciationDlg() override;

    // The table's rows as a list: rows without a written form are left out,
    // tabs and line breaks in a field become blanks.
    PronunciationList List() const;
    void SetList(const PronunciationList& list);

    // What "Anhören" speaks with: the engine chosen in the settings (made
    // when asked, so that a key typed meanwhile counts) and the voice. Without
    // it the button is hidden.
    struct Sample {
        std::function<std::shared_ptr<const SpeechEngine>()> engine;
        QString voice;
    };
    void SetSample(Sample sample);

    // The sentence "Anhören" speaks for entry: written in a sentence, as
    // the list turns it into what the engine hears.
    static QString SampleSentence(const PronunciationList::Entry& entry);

    void OnBnClickedOk();
    // A new row, with the caret in its first cell to type the written form.
    void OnAddRow();
    void OnRemoveRow();
    // Speaks the entry of the current row (made once, then from the cache
    // as "Probe" does); while it plays, stops it.
    void OnBnClickedListen();
    // A sample "Anhören" made is playing.
    bool IsPlaying() const;

    QTableWidget* m_table = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_removeButton = nullptr;
    QPushButton* m_listenButton = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    // What "Anhören" is doing, and what went wrong.
    QLabel* m_status = nullptr;

private:
    int addRow();
    void play(const QString& path);

    Sample m_sample;
    QString m_sentence; // the sentence asked for last
    VoiceProbe* m_probe = nullptr;
    CAudioPlayer m_player;
};
