#pragma once

#include <QByteArray>
#include <QString>

// The whole file, or ifMissing when it cannot be opened (a test that must
// tell a missing file from an empty one passes a marker such as "<missing>").
QByteArray readFile(const QString& path, const QByteArray& ifMissing = QByteArray());

// Writes bytes to path, creating its folder first; false when any of it fails.
[[nodiscard]] bool writeFile(const QString& path, const QByteArray& bytes);
