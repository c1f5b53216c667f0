#include "app/ui/PronunciationDlg.h"

#include "app/VoiceProbe.h"
#include "playback/AudioLibrary.h"
#include "speech/SpeechEngine.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

enum Column { Written, Spoken, AnyCase, ColumnCount };

QString oneLine(QString text) {
    for (const QChar c : {QChar(u'\t'), QChar(u'\n'), QChar(u'\r')})
        text.replace(c, u' ');
    return text;
}

} // namespace

PronunciationDlg::PronunciationDlg(QWidget* parent, const PronunciationList& list)
    : QDialog(parent) {
    setObjectName(QStringLiteral("PronunciationDlg"));
    setWindowTitle(QStringLiteral("Aussprache"));
    resize(520, 380);

    auto* hint = new QLabel(
        QStringLiteral("Schreibweise → Aussprache: so wird ein Wort beim Umwandeln gesprochen. "
                       "Nur ganze Wörter; bei mehreren Treffern gilt der längste. Der Text im "
                       "Editor bleibt, wie er ist."),
        this);
    hint->setWordWrap(true);

    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("pronunciationTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Schreibweise"),
                                        QStringLiteral("Aussprache"),
                                        QStringLiteral("Groß/klein egal")});
    m_table->horizontalHeader()->setSectionResizeMode(Written, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(Spoken, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(AnyCase, QHeaderView::ResizeToContents);
    m_table->verticalHeader()->hide();

    m_addButton = new QPushButton(QStringLiteral("Hinzufügen"), this);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_removeButton = new QPushButton(QStringLiteral("Entfernen"), this);
    m_removeButton->setObjectName(QStringLiteral("removeButton"));
    m_listenButton = new QPushButton(QStringLiteral("Anhören"), this);
    m_listenButton->setObjectName(QStringLiteral("listenButton"));
    m_listenButton->setToolTip(QStringLiteral(
        "Den gewählten Eintrag in einem kurzen Satz mit der gewählten Sprachausgabe hören"));
    m_listenButton->hide();
    m_okButton = new QPushButton(QStringLiteral("OK"), this);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setDefault(true);
    m_cancelButton = new QPushButton(QStringLiteral("Abbrechen"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // Enter on a button beside the table is no reason to add or remove a
    // row: only OK takes Enter.
    for (QPushButton* button : {m_addButton, m_removeButton, m_listenButton, m_cancelButton})
        button->setAutoDefault(false);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("pronunciationStatus"));
    m_status->setWordWrap(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_removeButton);
    buttons->addWidget(m_listenButton);
    buttons->addStretch();
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addWidget(m_table);
    layout->addWidget(m_status);
    layout->addLayout(buttons);

    m_probe = new VoiceProbe(this);
    connect(m_probe, &VoiceProbe::ready, this, [this](const QString& path) { play(path); });
    connect(m_probe, &VoiceProbe::failed, m_status, &QLabel::setText);

    connect(m_addButton, &QPushButton::clicked, this, &PronunciationDlg::OnAddRow);
    connect(m_removeButton, &QPushButton::clicked, this, &PronunciationDlg::OnRemoveRow);
    connect(m_listenButton, &QPushButton::clicked, this, &PronunciationDlg::OnBnClickedListen);
    connect(m_okButton, &QPushButton::clicked, this, &PronunciationDlg::OnBnClickedOk);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    SetList(list);
}

PronunciationDlg::~PronunciationDlg() {
    // A sample still being made is given up before the player goes.
    delete m_probe;
}

void PronunciationDlg::SetList(const PronunciationList& list) {
    m_table->setRowCount(0);
    for (const PronunciationList::Entry& entry : list.Entries()) {
        const int row = addRow();
        m_table->item(row, Written)->setText(entry.written);
        m_table->item(row, Spoken)->setText(entry.spoken);
        m_table->item(row, AnyCase)->setCheckState(entry.ignoreCase ? Qt::Checked : Qt::Unchecked);
    }
}

PronunciationList PronunciationDlg::List() const {
    QList<PronunciationList::Entry> entries;
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QTableWidgetItem* written = m_table->item(row, Written);
        const QTableWidgetItem* spoken = m_table->item(row, Spoken);
        const QTableWidgetItem* anyCase = m_table->item(row, AnyCase);
        PronunciationList::Entry entry;
        entry.written = written ? oneLine(written->text()) : QString();
        entry.spoken = spoken ? oneLine(spoken->text()) : QString();
        entry.ignoreCase = anyCase && anyCase->checkState() == Qt::Checked;
        if (!entry.written.trimmed().isEmpty())
            entries.append(entry);
    }
    return PronunciationList(std::move(entries));
}

void PronunciationDlg::SetSample(Sample sample) {
    m_sample = std::move(sample);
    m_listenButton->setVisible(bool(m_sample.engine));
}

QString PronunciationDlg::SampleSentence(const PronunciationList::Entry& entry) {
    const QString written = oneLine(entry.written).trimmed();
    return PronunciationList({{written, oneLine(entry.spoken), entry.ignoreCase}})
        .Apply(QStringLiteral("So klingt %1 in einem Satz.").arg(written));
}

int PronunciationDlg::addRow() {
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    m_table->setItem(row, Written, new QTableWidgetItem);
    m_table->setItem(row, Spoken, new QTableWidgetItem);
    auto* anyCase = new QTableWidgetItem;
    anyCase->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    anyCase->setCheckState(Qt::Unchecked);
    m_table->setItem(row, AnyCase, anyCase);
    return row;
}

void PronunciationDlg::OnAddRow() {
    const int row = addRow();
    // What the user types next goes into the new row: the caret stands in
    // its first cell, and Tab leads on to the spoken form.
    m_table->setCurrentCell(row, Written);
    m_table->setFocus(Qt::OtherFocusReason);
    m_table->editItem(m_table->item(row, Written));
}

void PronunciationDlg::OnRemoveRow() {
    const int row = m_table->currentRow();
    if (row >= 0)
        m_table->removeRow(row);
}

void PronunciationDlg::OnBnClickedListen() {
    if (IsPlaying()) {
        m_player.StopAndFree();
        return;
    }
    if (!m_sample.engine || m_probe->IsMaking())
        return;
    const int row = m_table->currentRow();
    const QTableWidgetItem* written = row >= 0 ? m_table->item(row, Written) : nullptr;
    if (!written || written->text().trimmed().isEmpty()) {
        m_status->setText(QStringLiteral("Bitte zuerst einen Eintrag mit Schreibweise wählen."));
        return;
    }
    const QTableWidgetItem* spoken = m_table->item(row, Spoken);
    const QTableWidgetItem* anyCase = m_table->item(row, AnyCase);
    const QString sentence = SampleSentence({written->text(), spoken ? spoken->text() : QString(),
                                             anyCase && anyCase->checkState() == Qt::Checked});
    const std::shared_ptr<const SpeechEngine> engine = m_sample.engine();
    const QString voice =
        m_sample.voice.isEmpty() ? engine->Info().offeredVoices.value(0) : m_sample.voice;
    m_sentence = sentence;
    if (m_probe->Request(engine, voice, QStringLiteral("1.00"), sentence)) {
        play(m_probe->Path());
        return;
    }
    m_status->setText(
        QStringLiteral("„%1“ wird erstellt (%2)...").arg(sentence, engine->Info().name));
}

bool PronunciationDlg::IsPlaying() const {
    return AudioLibrary::ChannelIsActive(m_player.m_stream) == AudioLibrary::kPlaying;
}

void PronunciationDlg::play(const QString& path) {
    m_player.StopAndFree();
    // Without sound (the window said so at its start) nothing plays.
    m_player.m_stream = AudioLibrary::StreamCreateFile(path);
    if (m_player.m_stream == 0) {
        m_status->setText(QStringLiteral("Fehler beim Laden der MP3-Datei"));
        return;
    }
    AudioLibrary::ChannelPlay(m_player.m_stream);
    m_status->setText(QStringLiteral("play.. „%1“").arg(m_sentence));
}

void PronunciationDlg::OnBnClickedOk() {
    // The settings dialog stores the list with its own OK.
    accept();
}
