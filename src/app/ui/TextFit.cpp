#include "app/ui/TextFit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace {

// The widest size hint of a control showing each of texts; its own text
// stays.
template <typename Control> int widestHint(Control* control, const QStringList& texts) {
    if (texts.isEmpty())
        return control->sizeHint().width();
    const QString own = control->text();
    int width = 0;
    for (const QString& text : texts) {
        control->setText(text);
        width = std::max(width, control->sizeHint().width());
    }
    control->setText(own);
    return width;
}

// A push button's size hint has a minimum width of the style's; what counts
// here is the room its label takes inside the button's frame.
int buttonWidth(const QPushButton* button, const QStringList& texts) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.features = QStyleOptionButton::None;
    if (button->isFlat())
        option.features |= QStyleOptionButton::Flat;
    if (button->menu())
        option.features |= QStyleOptionButton::HasMenu;
    if (button->autoDefault())
        option.features |= QStyleOptionButton::AutoDefaultButton;
    if (button->isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    const QRect contents =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    int label = 0;
    for (const QString& text : texts.isEmpty() ? QStringList{button->text()} : texts)
        label = std::max(label, button->fontMetrics().size(Qt::TextShowMnemonic, text).width());
    // Qt's styles leave 4 pixels between icon and text.
    if (!button->icon().isNull())
        label += button->iconSize().width() + (label > 0 ? 4 : 0);
    return option.rect.width() - contents.width() + label;
}

// The height a label or check box needs for its text at its width; 0 for
// other controls, whose frame leaves their text room enough.
int neededHeight(const QWidget* control) {
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return label->wordWrap() ? label->heightForWidth(label->width())
                                 : label->sizeHint().height();
    if (qobject_cast<const QCheckBox*>(control) || qobject_cast<const QRadioButton*>(control))
        return control->sizeHint().height();
    return 0;
}

} // namespace

int TextFit::Width(QWidget* control, const QStringList& texts) {
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->wordWrap() ? 0 : widestHint(label, texts);
    if (auto* box = qobject_cast<QCheckBox*>(control))
        return widestHint(box, texts);
    if (auto* radio = qobject_cast<QRadioButton*>(control))
        return widestHint(radio, texts);
    if (const auto* button = qobject_cast<QPushButton*>(control))
        return buttonWidth(button, texts);
    // A drop-down list's size hint has room for its longest entry.
    if (const auto* combo = qobject_cast<QComboBox*>(control))
        return combo->sizeHint().width();
    return 0;
}

void TextFit::Widen(QWidget* control, const QStringList& texts) {
    const int width = Width(control, texts);
    if (width > control->width())
        control->resize(width, control->height());
}

QSize TextFit::FitChildren(QWidget* dialog, const QSize& templateSize, int margin) {
    QList<QWidget*> controls;
    for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow() && child->isVisibleTo(dialog))
            controls << child;
    }
    // Top to bottom, so that a label moved down by one above it still grows
    // from where it then is.
    std::stable_sort(controls.begin(), controls.end(),
                     [](const QWidget* a, const QWidget* b) { return a->y() < b->y(); });
    for (QWidget* control : controls) {
        Widen(control);
        const int extra = neededHeight(control) - control->height();
        if (extra <= 0)
            continue;
        const int bottom = control->y() + control->height();
        control->resize(control->width(), control->height() + extra);
        for (QWidget* other : controls) {
            if (other != control && other->y() >= bottom)
                other->move(other->x(), other->y() + extra);
        }
    }
    QSize size = templateSize;
    for (const QWidget* control : controls)
        size = size.expandedTo(QSize(control->x() + control->width() + margin,
                                     control->y() + control->height() + margin));
    return size;
}
