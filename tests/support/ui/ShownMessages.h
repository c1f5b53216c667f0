#pragma once

#include <QStringList>

// The texts of the message boxes the dialog seam showed since its last
// reset, in order.
QStringList ShownMessages();
