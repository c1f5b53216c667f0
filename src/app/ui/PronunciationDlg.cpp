#include "app/ui/PronunciationDlg.h"

#include "app/ui/DialogSeam.h"
#include "files/WriteFailure.h"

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

PronunciationDlg::PronunciationDlg(QWidget* parent, const QString& listPath)
    : QDialog(parent), m_listPath(listPath) {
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
    m_okButton = new QPushButton(QStringLiteral("OK"), this);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setDefault(true);
    m_cancelButton = new QPushButton(QStringLiteral("Abbrechen"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_removeButton);
    buttons->addStretch();
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hint);
    layout->addWidget(m_table);
    layout->addLayout(buttons);

    connect(m_addButton, &QPushButton::clicked, this, &PronunciationDlg::OnAddRow);
    connect(m_removeButton, &QPushButton::clicked, this, &PronunciationDlg::OnRemoveRow);
    connect(m_okButton, &QPushButton::clicked, this, &PronunciationDlg::OnBnClickedOk);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    SetList(PronunciationList::Load(m_listPath));
}

void PronunciationDlg::SetList(const PronunciationList& list) {
    m_table->setRowCount(0);
    for (const PronunciationList::Entry& entry : list.Entries()) {
        OnAddRow();
        const int row = m_table->rowCount() - 1;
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

void PronunciationDlg::OnAddRow() {
    const int row = m_table->rowCount();
    m_table->insertRow(row);
    m_table->setItem(row, Written, new QTableWidgetItem);
    m_table->setItem(row, Spoken, new QTableWidgetItem);
    auto* anyCase = new QTableWidgetItem;
    anyCase->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    anyCase->setCheckState(Qt::Unchecked);
    m_table->setItem(row, AnyCase, anyCase);
    m_table->setCurrentCell(row, Written);
}

void PronunciationDlg::OnRemoveRow() {
    const int row = m_table->currentRow();
    if (row >= 0)
        m_table->removeRow(row);
}

void PronunciationDlg::OnBnClickedOk() {
    int code = 0;
    if (!List().Save(m_listPath, &code)) {
        DialogSeam::AppMessage(
            this, QStringLiteral("Fehler beim Speichern der Aussprache-Liste! Fehlercode: %1\n%2")
                      .arg(code)
                      .arg(WriteFailure::Text(code, m_listPath)));
        return;
    }
    accept();
}
