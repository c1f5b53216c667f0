#include "FfmpegLoudness.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

bool FfmpegLoudness::Available() {
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

std::optional<FfmpegLoudness> FfmpegLoudness::Of(const QString& path) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostats", "-hide_banner", "-i", path, "-filter_complex", "ebur128=peak=true",
                  "-f", "null", "-"});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return std::nullopt;
    // The summary comes last: "I: -16.0 LUFS" and, under "True peak:", "Peak: -3.4 dBFS".
    const QString log = QString::fromUtf8(ffmpeg.readAllStandardError());
    const qsizetype summary = log.lastIndexOf(QStringLiteral("Summary:"));
    if (summary < 0)
        return std::nullopt;
    const QString tail = log.mid(summary);
    const auto integrated =
        QRegularExpression(QStringLiteral("I:\\s+(-?[0-9.]+|-inf) LUFS")).match(tail);
    const auto peak =
        QRegularExpression(QStringLiteral("Peak:\\s+(-?[0-9.]+|-inf) dBFS")).match(tail);
    if (!integrated.hasMatch() || !peak.hasMatch())
        return std::nullopt;
    return FfmpegLoudness{integrated.captured(1).toDouble(), peak.captured(1).toDouble()};
}
