#pragma once

#include <QString>

#include <optional>

// What FFmpeg's ebur128 filter measures of an audio file: the tests' view
// of loudness, independent of the program's own meter.
struct FfmpegLoudness {
    double integratedLufs = 0;
    double truePeakDbtp = 0;

    // Whether ffmpeg is installed (scripts/install-deps.sh installs it).
    static bool Available();
    // Nothing when ffmpeg fails or prints no summary.
    static std::optional<FfmpegLoudness> Of(const QString& path);
};
