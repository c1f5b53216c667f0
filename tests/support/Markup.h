#pragma once

#include "text/RichText.h"

#include <QString>

// Builds a formatted text from a small markup: **bold**, _italic_ (no
// nesting), everything else plain.
RichText markup(const QString& source);
