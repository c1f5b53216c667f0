#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>
#include <QTreeWidget>

#include <vector>

class QMouseEvent;
class QKeyEvent;

// The record every row of the list carries and takes along when the rows are
// sorted: a text and a background colour per column, and the index of the
// section the row shows (in the order of the section table).
struct ReportItemData {
    QList<QColor> textColors;
    QList<QColor> backgroundColors;
    int section = -1;
};

// The section list: a report view with a tick box and an image in column 0,
// per-cell colours, and rows sorted by a click on a column header.
class CReportCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit CReportCtrl(QWidget* parent = nullptr);

    // Inserts a left-aligned column (appended when column is past the end) and
    // gives every row's record a colour entry for it. Returns its index, -1
    // for a negative column.
    int InsertColumn(int column, const QString& heading, int width);

    // Inserts a row (appended when row is past the end) with the text in
    // column 0, an unticked box and a fresh record whose section is row.
    // Returns the new row's index, -1 for a negative row. Clears the sort state.
    int InsertItem(int row, const QString& text);

    // Clears the sort state, then sets the cell's text; false for a bad cell.
    bool SetItemText(int row, int column, const QString& text);
    QString GetItemText(int row, int column) const;

    // The cell's image: an index into the image list, -1 for none.
    bool SetItemImage(int row, int column, int image);
    int GetItemImage(int row, int column) const;
    // The text shown when the mouse rests on the cell (RowContent::toolTip);
    // it travels with its row when the rows are sorted.
    QString GetItemToolTip(int row, int column) const;

    // Removes every row with its record; returns how many there were.
    int DeleteAllItems();

    // One row as ReplaceAllRows makes it.
    struct RowContent {
        QStringList texts; // by column; missing ones stay empty
        int image = -1;    // of column 0
        bool ticked = false;
        int section = -1;
        // Every cell's colours; invalid ones keep the list's own.
        QColor textColor;
        QColor backgroundColor;
        // What column 0's image stands for, shown when the mouse rests on it.
        QString toolTip;
    };
    // Rows made ahead of ReplaceAllRows, part by part, so that a list of
    // many thousand rows is made while the window goes on; rows never
    // handed over go with the batch.
    class RowBatch {
    public:
        RowBatch() = default;
        RowBatch(RowBatch&& other) noexcept;
        RowBatch& operator=(RowBatch&& other) noexcept;
        ~RowBatch();
        // Makes rows for list's columns after those made so far.
        void Append(const CReportCtrl& list, const std::vector<RowContent>& rows);
        qsizetype size() const { return m_items.size(); }

    private:
        friend class CReportCtrl;
        QList<QTreeWidgetItem*> m_items;
    };

    // Removes every row and inserts rows in one step: what DeleteAllItems
    // and InsertItem, SetItemText, SetItemImage, SetCheck and SetItemColors
    // row by row would leave, the sort state cleared, but without a signal
    // per cell, so that thousands of rows take no longer than their count
    // says. No checkChanged() for the ticks it sets.
    void ReplaceAllRows(const std::vector<RowContent>& rows);
    void ReplaceAllRows(RowBatch rows);
    int GetItemCount() const;

    // 0 unticked, 1 ticked (0 for a bad row).
    int GetCheck(int row) const;
    void SetCheck(int row, bool ticked);

    // The small images shown beside the tick box; cells name them by index.
    void SetImageList(const QList<QIcon>& images);

    // The section a row shows travels with the row, so callers find the right
    // section also after the rows were sorted.
    void SetItemSection(int row, int section);
    int GetItemSection(int row) const;
    int RowOfSection(int section) const;

    // Sorts all rows by the texts of a column. Does nothing for a column that
    // does not exist or when the header is hidden or not clickable.
    void SortItems(int column, bool ascending);
    // Three-way comparison of two rows on their texts in m_sortColumn.
    int CompareRows(int rowA, int rowB) const;

    void SetItemColors(int row, int column, const QColor& text, const QColor& background);
    QColor GetItemTextColor(int row, int column) const;
    QColor GetItemBackgroundColor(int row, int column) const;

    // The last sort: column (-1 when the rows are in no sorted order) and
    // direction (1 ascending, 0 descending).
    int m_sortColumn = -1;
    int m_sortAscending = 1;

signals:
    // A left or right button press on the list, after the list handled it;
    // row -1 when the point is below the rows, column -1 right of the columns.
    void clicked(int row, int column);
    void rightClicked(int row, int column);
    // A row's tick box changed, by the user or the program (not when rows
    // are inserted or deleted).
    void checkChanged(int row, bool ticked);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class RowItem;
    class CellDelegate;

    RowItem* Row(int row) const;
    const ReportItemData* Record(int row) const;
    void ClearSortState();
    void OnColumnClick(int column);
    void ApplyImage(RowItem* item, int column, int image) const;
    // The colours rows start with: the system's, whatever state the list
    // is in now (a list disabled during a load would hand out grey).
    QColor DefaultTextColor() const;
    QColor DefaultBackgroundColor() const;
    template <typename BaseHandler> void HandleButton(QMouseEvent* event, BaseHandler&& base);
    void SelectOnly(int row);

    QList<QIcon> m_images;
    bool m_inDoubleClick = false;
};
