#pragma once

#include "speech/PronunciationList.h"

#include <QDialog>
#include <QString>

class QPushButton;
class QTableWidget;

// The dialog "Aussprache": the pronunciation list as a table "Schreibweise →
// Aussprache" with a tick for entries that match in any case. OK writes the
// list beside the settings file; Cancel writes nothing.
class PronunciationDlg : public QDialog {
    Q_OBJECT

public:
    PronunciationDlg(QWidget* parent, const QString& listPath);

    // The table's rows as a list: rows without a written form are left out,
    // tabs and line breaks in a field become blanks.
    PronunciationList List() const;
    void SetList(const PronunciationList& list);

    // Writes the list and closes; on failure says why and stays open.
    void OnBnClickedOk();
    void OnAddRow();
    void OnRemoveRow();

    QTableWidget* m_table = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_removeButton = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;

private:
    QString m_listPath;
};
