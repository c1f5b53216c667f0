#pragma once

#include <QByteArray>
#include <QStringList>

// A batch command run in this process: its exit code, standard output and
// standard error.
struct BatchOutcome {
    int code = 0;
    QByteArray out;
    QByteArray err;

    // Runs `sprechwerk <arguments>` through BatchMode.
    static BatchOutcome Of(const QStringList& arguments);
};
