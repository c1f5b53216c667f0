// libFuzzer target for the check on the speech service's answers
// (AudioAnswer): whether an answer is the speech asked for, and what it is
// in words when it is not.
//
// An input that starts with "CT " gives its first line as
// "CT <Content-Type>\t<speed>\t<text>" and the answer after it; any other
// input is the answer itself, sent as audio/mpeg for a short text.
//
// Besides crashes, sanitizer reports and hangs it checks that a refusal
// always says why and an accepted answer says nothing, and that a page
// title is one line of at most 80 characters.

#include "speech/AudioAnswer.h"

#include <QByteArrayList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

struct Answer {
    QByteArray contentType = "audio/mpeg";
    double speed = 1.0;
    QString text = QStringLiteral("Hallo.");
    QByteArray body;
};

Answer answerOf(const QByteArray& bytes) {
    Answer answer;
    if (!bytes.startsWith("CT ")) {
        answer.body = bytes;
        return answer;
    }
    const qsizetype end = bytes.indexOf('\n');
    const QByteArray line = bytes.mid(3, end < 0 ? -1 : end - 3);
    answer.body = end < 0 ? QByteArray() : bytes.mid(end + 1);
    const QList<QByteArray> fields = line.split('\t');
    answer.contentType = fields.value(0);
    answer.speed = fields.value(1).toDouble();
    answer.text = QString::fromUtf8(fields.value(2));
    return answer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const Answer answer = answerOf(bytes);

    const AudioAnswer::Verdict verdict =
        AudioAnswer::Check(answer.contentType, answer.body, answer.text, answer.speed);
    if (verdict.ok != verdict.message.isEmpty())
        fail("a verdict's message does not match its outcome");
    if (verdict.durationMs < 0)
        fail("a negative playing time");

    (void)AudioAnswer::Kind(answer.contentType, answer.body);
    (void)AudioAnswer::IsText(answer.body);
    const QString title = AudioAnswer::HtmlTitle(answer.body);
    if (title.size() > 80 || title.contains(u'\n') || title.contains(u'\r'))
        fail("a page title longer than one short line");
    if (AudioAnswer::MinimumMs(answer.text, answer.speed) < 0)
        fail("a negative shortest reading");
    return 0;
}
