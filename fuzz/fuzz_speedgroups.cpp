// libFuzzer target for the speed groups behind a document file's RTF
// (SpeedGroups): the input is the file's bytes, applied to as many
// sections as its first byte says; the speeds found are written as groups
// again and read back.
//
// Besides crashes, sanitizer reports and hangs it checks:
// - a section only ever gets a finite speed greater than 0;
// - the groups written for the speeds read back as the same speeds (to the
//   six decimals written), the sections the input left alone included.

#include "files/SpeedGroups.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::size_t sections = size == 0 ? 0 : data[0] % 32;
    std::vector<double> speeds(sections, 1.25);
    SpeedGroups::apply(bytes, speeds);
    for (double v : speeds) {
        if (!(v > 0) || !std::isfinite(v))
            fail("a speed that is none");
    }

    std::vector<double> back(sections, -1.0);
    SpeedGroups::apply(SpeedGroups::write(speeds), back);
    for (std::size_t i = 0; i < sections; ++i) {
        // Six decimals leave nothing of a speed near 0 (read as 1 then).
        if (speeds[i] < 1e-6)
            continue;
        if (std::fabs(back[i] - speeds[i]) > 6e-7 + speeds[i] * 1e-15)
            fail("the written groups read back different");
    }
    return 0;
}
