// libFuzzer target for the Realtime engine's reading of the service's
// events: the input's lines are the service's text messages of one session
// (JSON events in any order, sizes and types), read one after another as a
// session reads them, without a socket, until one ends the session. The
// CMake target fuzz_realtime (-DSPRECHWERK_FUZZ=ON, clang).
//
// Besides crashes, sanitizer reports and hangs it checks that the audio a
// session keeps never grows past its cap.

#include "speech/RealtimeResponse.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Small, so that inputs reach the cap.
constexpr qint64 kPcmCap = 64 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<QByteArray> lines = bytes.split('\n');
    RealtimeResponse response(QStringLiteral("Guten Tag, Welt."), kPcmCap);
    for (const QByteArray& line : lines) {
        if (response.Read(QString::fromUtf8(line)))
            break;
    }
    if (response.pcm().size() > kPcmCap)
        std::abort();
    return 0;
}
