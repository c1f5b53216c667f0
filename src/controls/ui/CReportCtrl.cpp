#include "controls/ui/CReportCtrl.h"

#include "controls/ReportSort.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// Where a cell keeps the index of its image in the image list.
constexpr int ImageIndexRole = Qt::UserRole + 1;

} // namespace

// A row of the list with the record it carries.
class CReportCtrl::RowItem : public QTreeWidgetItem {
public:
    RowItem() : QTreeWidgetItem(QTreeWidgetItem::UserType) {
        setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                 Qt::ItemNeverHasChildren);
        setCheckState(0, Qt::Unchecked);
    }

    // The tick as last reported, so that changes of the column's text or
    // image are not taken for a tick.
    bool reportedTick = false;

    int Image(int column) const {
        const QVariant value = data(column, ImageIndexRole);
        return value.isValid() ? value.toInt() : -1;
    }

    ReportItemData record;
};

// Paints every cell in the colours of its row's record, and toggles the tick
// box on a mouse button press (and on the double click that may follow it),
// never from the keyboard.
class CReportCtrl::CellDelegate : public QStyledItemDelegate {
public:
    explicit CellDelegate(CReportCtrl* list) : QStyledItemDelegate(list), m_list(list) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.parent().isValid())
            return;
        const ReportItemData* record = m_list->Record(index.row());
        const int column = index.column();
        if (!record || column < 0 || column >= record->textColors.size())
            return;
        // A disabled list (a run under way) keeps the style's grey.
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            option->palette.setColor(group, QPalette::Text, record->textColors[column]);
        option->backgroundBrush = record->backgroundColors[column];
    }

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
            type != QEvent::MouseButtonRelease)
            return false;
        const Qt::ItemFlags flags = model->flags(index);
        const QVariant state = index.data(Qt::CheckStateRole);
        if (index.column() != 0 || !(flags & Qt::ItemIsUserCheckable) ||
            !(flags & Qt::ItemIsEnabled) || !state.isValid())
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        QStyleOptionViewItem viewOption(option);
        initStyleOption(&viewOption, index);
        const QWidget* widget = option.widget;
        const QStyle* style = widget ? widget->style() : QApplication::style();
        const QRect box =
            style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &viewOption, widget);
        if (!box.contains(mouse->position().toPoint()))
            return false;
        // The press has toggled already; the release only ends the click.
        if (type == QEvent::MouseButtonRelease)
            return true;
        const bool ticked = state.value<Qt::CheckState>() == Qt::Checked;
        return model->setData(index, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }

private:
    CReportCtrl* m_list;
};

CReportCtrl::CReportCtrl(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(0);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setIconSize(QSize(20, 20));
    setItemDelegate(new CellDelegate(this));
    header()->setSectionsClickable(true);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(header(), &QHeaderView::sectionClicked, this, &CReportCtrl::OnColumnClick);
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (column != 0 || item->type() != QTreeWidgetItem::UserType)
            return;
        auto* row = static_cast<RowItem*>(item);
        const bool ticked = row->checkState(0) == Qt::Checked;
        if (ticked == row->reportedTick)
            return;
        row->reportedTick = ticked;
        // The model knows the item's row; a search of the rows would make
        // ticking every row of a long list take quadratic time.
        emit checkChanged(indexFromItem(item).row(), ticked);
    });
}

CReportCtrl::RowItem* CReportCtrl::Row(int row) const {
    if (row < 0 || row >= topLevelItemCount())
        return nullptr;
    return static_cast<RowItem*>(topLevelItem(row));
}

const ReportItemData* CReportCtrl::Record(int row) const {
    const RowItem* item = Row(row);
    return item ? &item->record : nullptr;
}

void CReportCtrl::ClearSortState() {
    m_sortColumn = -1;
    m_sortAscending = 1;
}

int CReportCtrl::InsertColumn(int column, const QString& heading, int width) {
    if (column < 0)
        return -1;
    const int count = columnCount();
    column = std::min(column, count);
    QList<int> widths;
    for (int c = 0; c < count; ++c)
        widths.append(columnWidth(c));
    widths.insert(column, width);
    setColumnCount(count + 1);

    // Cells right of the new column move one column on, with their headings.
    QTreeWidgetItem* head = headerItem();
    for (int c = count; c > column; --c) {
        head->setText(c, head->text(c - 1));
        head->setTextAlignment(c, Qt::Alignment(head->textAlignment(c - 1)));
    }
    head->setText(column, heading);
    head->setTextAlignment(column, Qt::AlignLeft | Qt::AlignVCenter);

    const QColor text = DefaultTextColor();
    const QColor background = DefaultBackgroundColor();
    for (int row = 0; row < topLevelItemCount(); ++row) {
        RowItem* item = Row(row);
        for (int c = count; c > column; --c) {
            item->setText(c, item->text(c - 1));
            item->setToolTip(c, item->toolTip(c - 1));
            ApplyImage(item, c, item->Image(c - 1));
        }
        item->setText(column, QString());
        item->setToolTip(column, QString());
        ApplyImage(item, column, -1);
        item->record.textColors.insert(column, text);
        item->record.backgroundColors.insert(column, background);
    }
    for (int c = 0; c <= count; ++c)
        setColumnWidth(c, widths[c]);
    return column;
}

int CReportCtrl::InsertItem(int row, const QString& text) {
    ClearSortState();
    if (row < 0)
        return -1;
    row = std::min(row, topLevelItemCount());
    auto* item = new RowItem;
    item->setText(0, text);
    const int columns = columnCount();
    item->record.textColors = QList<QColor>(columns, DefaultTextColor());
    item->record.backgroundColors = QList<QColor>(columns, DefaultBackgroundColor());
    item->record.section = row;
    insertTopLevelItem(row, item);
    return row;
}

bool CReportCtrl::SetItemText(int row, int column, const QString& text) {
    ClearSortState();
    RowItem* item = Row(row);
    if (!item || column < 0 || column >= columnCount())
        return false;
    item->setText(column, text);
    return true;
}

QString CReportCtrl::GetItemText(int row, int column) const {
    const RowItem* item = Row(row);
    if (!item || column < 0 || column >= columnCount())
        return QString();
    return item->text(column);
}

void CReportCtrl::ApplyImage(RowItem* item, int column, int image) const {
    item->setData(column, ImageIndexRole, image);
    item->setIcon(column, image >= 0 && image < m_images.size() ? m_images[image] : QIcon());
}

bool CReportCtrl::SetItemImage(int row, int column, int image) {
    RowItem* item = Row(row);
    if (!item || column < 0 || column >= columnCount())
        return false;
    ApplyImage(item, column, image);
    return true;
}

int CReportCtrl::GetItemImage(int row, int column) const {
    const RowItem* item = Row(row);
    if (!item || column < 0 || column >= columnCount())
        return -1;
    return item->Image(column);
}

QString CReportCtrl::GetItemToolTip(int row, int column) const {
    const RowItem* item = Row(row);
    if (!item || column < 0 || column >= columnCount())
        return QString();
    return item->toolTip(column);
}

QColor CReportCtrl::DefaultTextColor() const {
    return palette().color(QPalette::Active, QPalette::WindowText);
}

QColor CReportCtrl::DefaultBackgroundColor() const {
    return palette().color(QPalette::Active, QPalette::Base);
}

int CReportCtrl::DeleteAllItems() {
    const int count = GetItemCount();
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    clear(); // deletes the rows and with them their records
    setUpdatesEnabled(updates);
    return count;
}

CReportCtrl::RowBatch::RowBatch(RowBatch&& other) noexcept : m_items(std::move(other.m_items)) {
    other.m_items.clear();
}

CReportCtrl::RowBatch& CReportCtrl::RowBatch::operator=(RowBatch&& other) noexcept {
    if (this != &other) {
        qDeleteAll(m_items);
        m_items = std::move(other.m_items);
        other.m_items.clear();
    }
    return *this;
}

CReportCtrl::RowBatch::~RowBatch() {
    qDeleteAll(m_items);
}

void CReportCtrl::RowBatch::Append(const CReportCtrl& list, const std::vector<RowContent>& rows) {
    const int columns = list.columnCount();
    const QColor text = list.DefaultTextColor();
    const QColor background = list.DefaultBackgroundColor();
    m_items.reserve(m_items.size() + qsizetype(rows.size()));
    // The rows are filled before they join the list, where no cell reports
    // its change.
    for (const RowContent& content : rows) {
        auto* item = new RowItem;
        for (int c = 0; c < columns && c < content.texts.size(); ++c)
            item->setText(c, content.texts[c]);
        if (columns > 0) {
            list.ApplyImage(item, 0, content.image);
            item->setToolTip(0, content.toolTip);
        }
        item->setCheckState(0, content.ticked ? Qt::Checked : Qt::Unchecked);
        item->reportedTick = content.ticked;
        item->record.textColors =
            QList<QColor>(columns, content.textColor.isValid() ? content.textColor : text);
        item->record.backgroundColors = QList<QColor>(
            columns, content.backgroundColor.isValid() ? content.backgroundColor : background);
        item->record.section = content.section;
        m_items.append(item);
    }
}

void CReportCtrl::ReplaceAllRows(const std::vector<RowContent>& rows) {
    RowBatch batch;
    batch.Append(*this, rows);
    ReplaceAllRows(std::move(batch));
}

void CReportCtrl::ReplaceAllRows(RowBatch rows) {
    ClearSortState();
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    clear();
    addTopLevelItems(rows.m_items);
    rows.m_items.clear();
    setUpdatesEnabled(updates);
}

int CReportCtrl::GetItemCount() const {
    return topLevelItemCount();
}

int CReportCtrl::GetCheck(int row) const {
    const RowItem* item = Row(row);
    return item && item->checkState(0) == Qt::Checked ? 1 : 0;
}

void CReportCtrl::SetCheck(int row, bool ticked) {
    if (RowItem* item = Row(row))
        item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
}

void CReportCtrl::SetImageList(const QList<QIcon>& images) {
    m_images = images;
    for (int row = 0; row < GetItemCount(); ++row) {
        RowItem* item = Row(row);
        for (int c = 0; c < columnCount(); ++c)
            ApplyImage(item, c, item->Image(c));
    }
}

void CReportCtrl::SetItemSection(int row, int section) {
    if (RowItem* item = Row(row))
        item->record.section = section;
}

int CReportCtrl::GetItemSection(int row) const {
    const ReportItemData* record = Record(row);
    return record ? record->section : -1;
}

int CReportCtrl::RowOfSection(int section) const {
    for (int row = 0; row < GetItemCount(); ++row) {
        if (Record(row)->section == section)
            return row;
    }
    return -1;
}

void CReportCtrl::OnColumnClick(int column) {
    const bool ascending = column != m_sortColumn || !m_sortAscending;
    SortItems(column, ascending);
}

void CReportCtrl::SortItems(int column, bool ascending) {
    if (column < 0 || column >= header()->count() || isHeaderHidden() ||
        !header()->sectionsClickable())
        return;
    m_sortColumn = column;
    m_sortAscending = ascending ? 1 : 0;
    const int count = GetItemCount();
    if (count < 2)
        return;

    // The order is found on the untouched rows; then every row's content is
    // written back into its new position.
    const QList<int> order = ReportSort::SortedRows(
        0, count - 1, ascending, [this](int rowA, int rowB) { return CompareRows(rowA, rowB); });

    struct SavedRow {
        bool selected = false;
        bool ticked = false;
        bool focused = false;
        ReportItemData record;
        QStringList texts;
        QStringList toolTips;
        QList<int> images;
    };
    const int columns = columnCount();
    const QModelIndex current = currentIndex();
    const int focusedRow = current.isValid() ? current.row() : -1;
    QList<SavedRow> saved;
    saved.reserve(count);
    for (const int row : order) {
        RowItem* item = Row(row);
        SavedRow entry;
        entry.selected = selectionModel()->rowIntersectsSelection(row, QModelIndex());
        entry.ticked = item->checkState(0) == Qt::Checked;
        entry.focused = row == focusedRow;
        entry.record = item->record;
        for (int c = 0; c < columns; ++c) {
            entry.texts.append(item->text(c));
            entry.toolTips.append(item->toolTip(c));
            entry.images.append(item->Image(c));
        }
        saved.append(std::move(entry));
    }

    QItemSelection selection;
    int newFocusedRow = -1;
    for (int row = 0; row < count; ++row) {
        RowItem* item = Row(row);
        const SavedRow& entry = saved[row];
        item->record = entry.record;
        item->setCheckState(0, entry.ticked ? Qt::Checked : Qt::Unchecked);
        for (int c = 0; c < columns; ++c) {
            item->setText(c, entry.texts[c]);
            item->setToolTip(c, entry.toolTips[c]);
            ApplyImage(item, c, entry.images[c]);
        }
        if (entry.selected)
            selection.select(indexFromItem(item, 0), indexFromItem(item, columns - 1));
        if (entry.focused)
            newFocusedRow = row;
    }
    selectionModel()->select(selection,
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (newFocusedRow >= 0)
        selectionModel()->setCurrentIndex(indexFromItem(Row(newFocusedRow), current.column()),
                                          QItemSelectionModel::NoUpdate);
}

int CReportCtrl::CompareRows(int rowA, int rowB) const {
    return ReportSort::CompareTexts(GetItemText(rowA, m_sortColumn),
                                    GetItemText(rowB, m_sortColumn));
}

void CReportCtrl::SetItemColors(int row, int column, const QColor& text, const QColor& background) {
    RowItem* item = Row(row);
    if (!item || column < 0 || column >= item->record.textColors.size())
        return;
    item->record.textColors[column] = text;
    item->record.backgroundColors[column] = background;
    viewport()->update();
}

QColor CReportCtrl::GetItemTextColor(int row, int column) const {
    const ReportItemData* record = Record(row);
    if (!record || column < 0 || column >= record->textColors.size())
        return QColor();
    return record->textColors[column];
}

QColor CReportCtrl::GetItemBackgroundColor(int row, int column) const {
    const ReportItemData* record = Record(row);
    if (!record || column < 0 || column >= record->backgroundColors.size())
        return QColor();
    return record->backgroundColors[column];
}

void CReportCtrl::SelectOnly(int row) {
    const QModelIndex index = indexFromItem(Row(row), 0);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                 QItemSelectionModel::Rows);
}

// A tick changed by a mouse button also makes its row the only selected row,
// and the focused one.
template <typename BaseHandler>
void CReportCtrl::HandleButton(QMouseEvent* event, BaseHandler&& base) {
    const Qt::MouseButton button = event->button();
    if (button != Qt::LeftButton && button != Qt::MiddleButton && button != Qt::RightButton) {
        base();
        return;
    }
    const QModelIndex hit = indexAt(event->position().toPoint());
    const int row = hit.isValid() ? hit.row() : -1;
    const int tickBefore = GetCheck(row);
    base();
    if (row >= 0 && row < GetItemCount() && GetCheck(row) != tickBefore)
        SelectOnly(row);
}

void CReportCtrl::mousePressEvent(QMouseEvent* event) {
    // The view turns some double clicks back into a press; the double click
    // handler already looks after those.
    if (m_inDoubleClick) {
        QTreeWidget::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const QModelIndex hit = indexAt(point);
    const int row = hit.isValid() ? hit.row() : -1;
    const int column = columnAt(point.x());
    const Qt::MouseButton button = event->button();
    HandleButton(event, [&] { QTreeWidget::mousePressEvent(event); });
    if (button == Qt::LeftButton)
        emit clicked(row, column);
    else if (button == Qt::RightButton)
        emit rightClicked(row, column);
}

void CReportCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    m_inDoubleClick = true;
    HandleButton(event, [&] { QTreeWidget::mouseDoubleClickEvent(event); });
    m_inDoubleClick = false;
}

void CReportCtrl::keyPressEvent(QKeyEvent* event) {
    // The space bar would toggle the tick of the focused row; the list ignores it.
    if (event->key() == Qt::Key_Space) {
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}
