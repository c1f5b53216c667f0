#include "files/LoadedDocument.h"

#include "document/SectionScanner.h"
#include "files/RtfReader.h"
#include "files/SpeedGroups.h"

#include <limits>

LoadedDocument LoadedDocument::Read(const QString& path, std::optional<int> sizeTwips,
                                    const std::function<bool()>& stop) {
    LoadedDocument result;
    result.path = path;
    const auto stopped = [&stop] { return stop && stop(); };
    const std::optional<QByteArray> bytes = DocumentFile::ReadAll(path, &result.failure);
    if (!bytes || stopped())
        return result;
    std::optional<RichText> text = RtfReader::read(*bytes);
    if (!text) {
        result.failure = DocumentFile::ReadFailure::NotRtf;
        return result;
    }
    if (stopped())
        return result;
    // The sections are found in the text the editor will report, so that
    // their positions and titles are the editor's.
    text->unifyLineBreaks();
    // Blank titles are made plain and the text scanned again, as a rescan
    // in the window does.
    SectionScanner::Result scan = SectionScanner::Scan(*text);
    while (!scan.unbolded.empty())
        scan = SectionScanner::Scan(*text);
    result.fileSpeeds.assign(scan.segments.size(), std::numeric_limits<double>::quiet_NaN());
    SpeedGroups::apply(*bytes, result.fileSpeeds);
    if (sizeTwips)
        text->applyFormat(0, text->length(),
                          [size = *sizeTwips](CharFormat& f) { f.sizeTwips = size; });
    result.text = std::move(*text);
    result.segments = std::move(scan.segments);
    return result;
}
