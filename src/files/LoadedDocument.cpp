#include "files/LoadedDocument.h"

#include "document/SectionScanner.h"
#include "files/DocumentFormats.h"
#include "files/SpeedGroups.h"

#include <limits>

LoadedDocument LoadedDocument::Read(const QString& path, std::optional<int> sizeTwips,
                                    const std::function<bool()>& stop) {
    LoadedDocument result;
    result.path = path;
    const auto stopped = [&stop] { return stop && stop(); };
    DocumentFormat::Failure failure;
    std::optional<OpenedDocument> opened = DocumentFormats::Open(path, &failure);
    if (!opened) {
        result.failure = failure.kind == DocumentFile::ReadFailure::None
                             ? DocumentFile::ReadFailure::NotRtf
                             : failure.kind;
        result.failureMessage = failure.message;
        return result;
    }
    if (stopped())
        return result;
    result.imported = opened->imported;
    RichText& text = opened->text;
    // The sections are found in the text the editor will report, so that
    // their positions and titles are the editor's.
    text.unifyLineBreaks();
    // Blank titles are made plain and the text scanned again, as a rescan
    // in the window does.
    SectionScanner::Result scan = SectionScanner::Scan(text);
    while (!scan.unbolded.empty())
        scan = SectionScanner::Scan(text);
    result.fileSpeeds.assign(scan.segments.size(), std::numeric_limits<double>::quiet_NaN());
    if (!opened->speedGroups.isEmpty())
        SpeedGroups::apply(opened->speedGroups, result.fileSpeeds);
    if (sizeTwips)
        text.applyFormat(0, text.length(),
                         [size = *sizeTwips](CharFormat& f) { f.sizeTwips = size; });
    result.text = std::move(text);
    result.segments = std::move(scan.segments);
    return result;
}
