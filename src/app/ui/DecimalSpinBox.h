#pragma once

#include <QDoubleSpinBox>

// A number field as a German user types and reads it: "0,5" and "0.5" are
// both half, and the field shows "0,5 s". The value itself is a plain
// number; what pref.ini keeps of it is written with '.' elsewhere.
class DecimalSpinBox : public QDoubleSpinBox {
    Q_OBJECT

public:
    explicit DecimalSpinBox(QWidget* parent = nullptr);

    // The typed text with '.' as the decimal comma and the typographic minus
    // as '-', so that the German reading of either spelling is the number
    // meant (a '.' would otherwise be taken for a thousands dot: "0.5" as 5).
    QValidator::State validate(QString& input, int& pos) const override;
    double valueFromText(const QString& text) const override;
    void fixup(QString& input) const override;

private:
    static QString asGerman(QString text);
};
