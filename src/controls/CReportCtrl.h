#pragma once
// Placeholder until the list control lands.
#include <QIcon>
#include <QTreeWidget>
class CReportCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit CReportCtrl(QWidget* parent = nullptr) : QTreeWidget(parent) {}
    int InsertColumn(int, const QString&, int) { return 0; }
    int InsertItem(int row, const QString&) { return row; }
    bool SetItemText(int, int, const QString&) { return true; }
    QString GetItemText(int, int) const { return {}; }
    bool SetItemImage(int, int, int) { return true; }
    int GetItemImage(int, int) const { return -1; }
    int DeleteAllItems() { return 0; }
    int GetItemCount() const { return 0; }
    int GetCheck(int) const { return 0; }
    void SetCheck(int, bool) {}
    void SetImageList(const QList<QIcon>&) {}
    void SetItemSection(int, int) {}
    int GetItemSection(int) const { return -1; }
    int RowOfSection(int) const { return -1; }
    void SortItems(int, bool) {}
    int m_sortColumn = -1;
    int m_sortAscending = 1;
signals:
    void clicked(int row, int column);
    void rightClicked(int row, int column);
};
