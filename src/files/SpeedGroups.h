#pragma once

#include <QByteArray>

#include <vector>

// The speed groups that follow the RTF part of a document file:
// one "{\speed%d=%.6f;}" per section, in section order.
class SpeedGroups {
public:
    // The groups for speeds[0..n): ASCII, the decimal separator always '.'
    // whatever the locale. Empty for no sections.
    static QByteArray write(const std::vector<double>& speeds);

    // Applies the groups found in a whole document file to speeds, whose
    // size is the section count (as LoadDocument reads them):
    // zero bytes are dropped, the rest is read as single-byte text; every
    // "{\speed" ... ";}" gives an index (its digit prefix, saturating, 0 when
    // empty) and a value (the text after its first '=' or the whole inside,
    // parsed like strtod in the C locale); an index in [0, size) gets the
    // value when it is greater than 0 and 1.0 otherwise. Later groups win; a
    // "{\speed" without ";}" behind it ends the scan.
    static void apply(const QByteArray& fileBytes, std::vector<double>& speeds);
};
