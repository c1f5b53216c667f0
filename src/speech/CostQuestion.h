#pragma once

#include "speech/ConversionPlan.h"

#include <QString>

#include <optional>

// The question the window asks before a paid run that costs more than the
// user lets go without one (SynthesisConfig::ConfirmAboveEuro). The batch
// never asks.
class CostQuestion {
public:
    CostQuestion() = delete;

    // Whether a run of estimate asks first: only a paid one that sends
    // something; never without a limit, always with a limit of 0, else when
    // its cost is above the limit or not known.
    static bool Wanted(const ConversionPlan::Estimate& estimate, bool paid,
                       std::optional<double> limit);

    // "Etwa 1.240 Zeichen gehen an <engine>, etwa 1 min 29 s Audio, etwa
    // 0,04 € – umwandeln?", with the sections left out as unchanged below.
    static QString Text(const ConversionPlan::Estimate& estimate, const QString& engineName);
};
