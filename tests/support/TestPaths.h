#pragma once

#include <QString>

// Where the tests find their fixtures.
inline QString testDataPath(const QString& relative) {
    return QStringLiteral(TEST_DATA_DIR "/") + relative;
}
