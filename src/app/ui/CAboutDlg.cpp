#include "app/ui/CAboutDlg.h"

#include "app/ui/SvgIcon.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Informationen zu Sprechwerk"));
    auto* icon = new QLabel(this);
    icon->setPixmap(SvgIcon::Load(QStringLiteral(":/icons/sprechwerk.svg")).pixmap(64, 64));
    auto* text = new QLabel(QStringLiteral("<b>Sprechwerk</b>, Version 1.0.0.2<br>"
                                           "Wandelt geschriebenen deutschen Text in "
                                           "gesprochene Sprache (MP3-Dateien) um."),
                            this);
    text->setObjectName(QStringLiteral("aboutText"));
    text->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* row = new QHBoxLayout;
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(text, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
    // Lines of about 45 characters in the dialog's font; the height follows
    // from the wrapped text, and the box keeps the size that shows it all.
    text->setMinimumWidth(text->fontMetrics().averageCharWidth() * 45);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}
