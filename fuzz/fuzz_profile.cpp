// libFuzzer target for pref.ini (ProfileFile) and the settings read from
// it: the input is the file; its entries are read as the program reads
// them, then one entry is written with the value the input's first line
// gives (the first byte picks which) and the file read again.
//
// Besides crashes, sanitizer reports and hangs it checks:
// - the write succeeds, and the entry then reads back as written (for a
//   value that reading leaves as it is: no blanks or quotation marks
//   around it, at most 255 characters);
// - every other entry reads as it did before the write.

#include "FuzzFile.h"

#include "settings/ProfileFile.h"
#include "settings/WindowState.h"
#include "speech/SynthesisConfig.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Entries the program reads (and two more that ordinary files lack).
const std::array<std::pair<const char*, const char*>, 10> kEntries{{
    {"Settings", "API-KEY"},
    {"Settings", "ENGINE"},
    {"Settings", "LOUDNESS"},
    {"Settings", "CHAPTER-PAUSE"},
    {"Settings", "PRICE-tts-1-CHARACTERS"},
    {"Window", "GEOMETRY"},
    {"Window", "COLUMNS"},
    {"settings", "api-key"},
    {"Other", "KEY"},
    {"Settings", "A B"},
}};

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f';
}

// Whether ReadString gives value as it was written.
bool readsAsWritten(const QString& value) {
    if (value.size() > 255)
        return false;
    if (!value.isEmpty() && (isBlank(value.front()) || isBlank(value.back())))
        return false;
    const bool quoted = value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
                        value.back() == value.front();
    return !quoted;
}

QStringList readAll(const QString& path) {
    QStringList values;
    for (const auto& [section, key] : kEntries)
        values << ProfileFile::ReadString(path, QLatin1String(section), QLatin1String(key),
                                          QStringLiteral("\x01missing"));
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = FuzzFile::Write(QStringLiteral("pref.ini"), bytes);

    (void)SynthesisConfig::Load(path, {QStringLiteral("gpt-4o-mini-tts")});
    (void)SynthesisConfig::StoredEngine(path);
    (void)SynthesisConfig::ChapterPauseMs(path);
    (void)WindowState::Read(path);
    const QStringList before = readAll(path);

    const std::size_t which = size == 0 ? 0 : data[0] % kEntries.size();
    const qsizetype lineEnd = bytes.indexOf('\n');
    QString value = QString::fromUtf8(bytes.left(lineEnd < 0 ? bytes.size() : lineEnd));
    value.remove(u'\r');
    int code = -1;
    if (!ProfileFile::WriteString(path, QLatin1String(kEntries[which].first),
                                  QLatin1String(kEntries[which].second), value, &code))
        fail("writing an entry failed");

    const QStringList after = readAll(path);
    for (std::size_t i = 0; i < kEntries.size(); ++i) {
        const bool same = qstricmp(kEntries[i].first, kEntries[which].first) == 0 &&
                          qstricmp(kEntries[i].second, kEntries[which].second) == 0;
        if (same) {
            if (readsAsWritten(value) && after[qsizetype(i)] != value)
                fail("the entry written does not read back");
        } else if (after[qsizetype(i)] != before[qsizetype(i)]) {
            fail("writing one entry changed another");
        }
    }
    return 0;
}
