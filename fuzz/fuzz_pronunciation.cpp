// libFuzzer target for the pronunciation list (aussprache.tsv): the input
// is loaded as the list's file and the list applied to the input's text;
// the input's text also gives entries as the list dialog makes them
// (entries apart at U+001E, written and spoken form and the any-case mark
// apart at U+001F), which are saved and loaded again.
//
// Besides crashes, sanitizer reports and hangs it checks:
// - a list that was saved, made or loaded from a file, loads back as it
//   was; one that was not saved was refused with a reason.

#include "FuzzFile.h"

#include "speech/PronunciationList.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

PronunciationList entriesOf(const QString& text) {
    QList<PronunciationList::Entry> entries;
    for (const QString& item : text.split(QChar(0x1E))) {
        const QStringList fields = item.split(QChar(0x1F));
        if (fields.size() < 2)
            continue;
        entries.append({fields[0], fields[1], fields.size() > 2 && !fields[2].isEmpty()});
    }
    return PronunciationList(std::move(entries));
}

void checkSavedLoadsBack(const PronunciationList& list) {
    const QString path = FuzzFile::Folder() + QStringLiteral("/saved.tsv");
    int code = -1;
    if (!list.Save(path, &code)) {
        if (code == 0)
            fail("a refused save gives no reason");
        return;
    }
    if (!(PronunciationList::Load(path).Entries() == list.Entries()))
        fail("the saved list loads back different");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);

    const PronunciationList loaded =
        PronunciationList::Load(FuzzFile::Write(QStringLiteral("aussprache.tsv"), bytes));
    (void)loaded.Apply(text);
    (void)loaded.Version();
    checkSavedLoadsBack(loaded);

    const PronunciationList made = entriesOf(text);
    (void)made.Apply(text);
    checkSavedLoadsBack(made);
    return 0;
}
