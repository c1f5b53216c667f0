#pragma once

#include "speech/LoudnessMeter.h"
#include "speech/PcmAudio.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// Brings a section's file to one integrated loudness (EBU R128) with a true
// peak of at most kPeakCeilingDbtp: one linear gain for the whole file, and
// TruePeakLimiter only where that gain would push a peak above the ceiling.
// The sound is encoded once more at the bit rate and sample rate it had.
// Speech whose peaks stand far above its loudness may not reach a high
// target without squeezing it; it then ends as loud as the ceiling and a
// little extra gain allow (Outcome::after says how loud).
class LoudnessNormaliser {
public:
    LoudnessNormaliser() = delete;

    static constexpr double kLowestTarget = -30.0;
    static constexpr double kHighestTarget = -10.0;
    static constexpr double kDefaultTarget = -16.0;
    static constexpr double kPeakCeilingDbtp = -3.0;
    // How far the file may end up from the target before the gain is
    // corrected once more.
    static constexpr double kTolerance = 0.2;
    // The most the gain grows beyond the measured difference, to make up
    // for peaks the limiter lowered; a sound that needs more ends quieter.
    static constexpr double kMaxExtraGainDb = 3.0;

    // Whether lufs is a target the program takes (kLowestTarget to
    // kHighestTarget).
    static bool IsTarget(double lufs);
    // A target written as a number ("-16", "-23.5"); nothing when it is no
    // number or outside the range.
    static std::optional<double> ParseTarget(const QString& text);

    struct Outcome {
        QByteArray mp3; // the adjusted file; empty on failure
        QString error;  // German, on failure
        std::optional<LoudnessMeter::Loudness> before;
        std::optional<LoudnessMeter::Loudness> after;
        bool limited = false; // the limiter lowered some peaks
        // For the user when the file ended more than 1 LU from the target.
        QString note;

        bool ok() const { return !mp3.isEmpty(); }
    };

    // mp3, the section's file as the engine's parts joined, at targetLufs.
    // When the engine kept the sound of every part before encoding it
    // (parts, one per part in order), the gain applies to that sound and it
    // is encoded once; otherwise mp3 is decoded and encoded again. A file
    // of silence stays as it is.
    static Outcome Section(const QByteArray& mp3, const std::vector<PcmAudio>& parts,
                           double targetLufs);
};
