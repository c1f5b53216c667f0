#include "app/ui/DecimalSpinBox.h"

#include <QLocale>

DecimalSpinBox::DecimalSpinBox(QWidget* parent) : QDoubleSpinBox(parent) {
    QLocale german(QLocale::German, QLocale::Germany);
    // No thousands dots: the fields hold small numbers, and a dot typed is
    // the decimal comma.
    german.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    setLocale(german);
}

QString DecimalSpinBox::asGerman(QString text) {
    text.replace(u'.', u',');
    text.replace(QChar(0x2212), u'-');
    return text;
}

QValidator::State DecimalSpinBox::validate(QString& input, int& pos) const {
    input = asGerman(input);
    return QDoubleSpinBox::validate(input, pos);
}

double DecimalSpinBox::valueFromText(const QString& text) const {
    return QDoubleSpinBox::valueFromText(asGerman(text));
}

void DecimalSpinBox::fixup(QString& input) const {
    input = asGerman(input);
    QDoubleSpinBox::fixup(input);
}
