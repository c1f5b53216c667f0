#include "speech/AudioAnswer.h"

#include "speech/Id3Tag.h"
#include "text/NumberText.h"

#include <QStringDecoder>

#include <mpg123.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

constexpr qsizetype kId3v1Size = 128;
// How much of a large answer is looked at to tell what it is.
constexpr qsizetype kSniffBytes = 64 * 1024;

const QString kNothingSaved =
    QStringLiteral(" Es wurde nichts gespeichert; eine vorhandene Datei bleibt, wie sie war.");

// The media type of a Content-Type header without parameters, in lower
// case, cut to what a message may show (printable ASCII only).
QString mediaType(QByteArrayView contentType) {
    QByteArray type = contentType.toByteArray();
    const qsizetype semicolon = type.indexOf(';');
    if (semicolon >= 0)
        type.truncate(semicolon);
    type = type.trimmed().toLower();
    QString shown;
    for (const char c : type) {
        if (c > 0x20 && c < 0x7F)
            shown += QLatin1Char(c);
        if (shown.size() >= 60)
            break;
    }
    return shown;
}

bool isMp3Type(const QString& type) {
    return type == u"audio/mpeg" || type == u"audio/mp3" || type == u"audio/mpeg3" ||
           type == u"audio/x-mpeg" || type == u"audio/x-mp3" || type == u"audio/x-mpeg-3" ||
           type == u"audio/mpa";
}

// The start of body without a byte order mark and leading white space, in
// lower case: enough to recognise a page or a JSON text.
QByteArray head(const QByteArray& body) {
    QByteArray start = body.left(1024);
    if (start.startsWith("\xEF\xBB\xBF"))
        start.remove(0, 3);
    start.removeIf([](char c) { return c == '\0'; });
    return start.trimmed().toLower();
}

bool looksLikeHtml(const QString& type, const QByteArray& start) {
    return type == u"text/html" || type == u"application/xhtml+xml" ||
           start.startsWith("<!doctype html") || start.startsWith("<html") ||
           (start.startsWith('<') &&
            (start.contains("<html") || start.contains("<body") || start.contains("<head")));
}

struct HandleDeleter {
    void operator()(mpg123_handle* mh) const {
        mpg123_close(mh);
        mpg123_delete(mh);
    }
};

// libmpg123 reads the answer where it lies.
struct Reader {
    const QByteArray* data = nullptr;
    qint64 pos = 0;
};

mpg123_ssize_t readMemory(void* handle, void* buffer, size_t count) {
    auto* r = static_cast<Reader*>(handle);
    const qint64 left = r->data->size() - r->pos;
    const size_t n = std::min<size_t>(count, size_t(std::max<qint64>(left, 0)));
    std::memcpy(buffer, r->data->constData() + r->pos, n);
    r->pos += qint64(n);
    return mpg123_ssize_t(n);
}

off_t seekMemory(void* handle, off_t offset, int whence) {
    auto* r = static_cast<Reader*>(handle);
    const qint64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? r->pos : r->data->size();
    const qint64 to = base + qint64(offset);
    if (to < 0 || to > r->data->size())
        return -1;
    r->pos = to;
    return off_t(to);
}

// What libmpg123 made of an answer.
struct Decoded {
    bool opened = false;
    int frames = 0;
    qint64 firstFrame = -1; // offset of the first frame decoded
    qint64 end = 0;         // where the last frame decoded ends
    bool error = false;     // decoding stopped with an error before the end
    double ms = 0;          // what the frames play
};

Decoded decode(const QByteArray& body) {
    static std::once_flag initOnce;
    std::call_once(initOnce, [] { mpg123_init(); });

    Decoded result;
    std::unique_ptr<mpg123_handle, HandleDeleter> mh(mpg123_new(nullptr, nullptr));
    if (!mh)
        return result;
    // No resync: bytes between frames that are no frame are an error, not
    // something to skip. An Info frame counts as a frame, so that the first
    // frame found is the first frame there is.
    mpg123_param(mh.get(), MPG123_FLAGS, MPG123_QUIET | MPG123_NO_RESYNC | MPG123_IGNORE_INFOFRAME,
                 0);
    mpg123_format_none(mh.get());
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(mh.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    Reader reader{&body, 0};
    if (mpg123_replace_reader_handle(mh.get(), &readMemory, &seekMemory, nullptr) != MPG123_OK ||
        mpg123_open_handle(mh.get(), &reader) != MPG123_OK)
        return result;
    result.opened = true;
    long rate = 0;
    int channels = 0;
    for (;;) {
        off_t number = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        const int err = mpg123_decode_frame(mh.get(), &number, &audio, &bytes);
        if (err == MPG123_NEW_FORMAT) {
            int encoding = 0;
            mpg123_getformat(mh.get(), &rate, &channels, &encoding);
            continue;
        }
        if (err == MPG123_DONE)
            break;
        if (err != MPG123_OK) {
            result.error = true;
            break;
        }
        mpg123_frameinfo info{};
        const qint64 at = qint64(mpg123_framepos(mh.get()));
        if (mpg123_info(mh.get(), &info) != MPG123_OK || at < 0) {
            result.error = true;
            break;
        }
        if (result.frames == 0)
            result.firstFrame = at;
        ++result.frames;
        result.end = at + info.framesize;
        if (rate > 0 && channels > 0)
            result.ms += double(bytes) / (2.0 * channels) * 1000.0 / double(rate);
    }
    return result;
}

QString seconds(qint64 ms) {
    return NumberText::German(ms / 1000.0, 1) + QStringLiteral(" s");
}

} // namespace

bool AudioAnswer::IsText(const QByteArray& body) {
    QByteArray sample = body.left(kSniffBytes);
    sample.removeIf([](char c) { return c == '\0'; });
    if (sample.isEmpty())
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(sample);
    if (utf8.hasError())
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0x7F ||
            u == QChar::ReplacementCharacter)
            return false;
    }
    return true;
}

QString AudioAnswer::HtmlTitle(const QByteArray& body) {
    const QByteArray start = body.left(kSniffBytes);
    const QByteArray lower = start.toLower();
    const qsizetype open = lower.indexOf("<title");
    if (open < 0)
        return {};
    const qsizetype from = lower.indexOf('>', open);
    const qsizetype to = from < 0 ? -1 : lower.indexOf("</title", from);
    if (to < 0)
        return {};
    const QByteArray raw = start.mid(from + 1, to - from - 1);
    if (!IsText(raw))
        return {};
    QString title = QString::fromUtf8(raw).simplified();
    title.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    title.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    title.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    title.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    title.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    if (title.size() > 80) {
        qsizetype cut = 79;
        if (title.at(cut - 1).isHighSurrogate())
            --cut;
        title = title.left(cut) + QChar(0x2026);
    }
    return title;
}

QString AudioAnswer::Kind(QByteArrayView contentType, const QByteArray& body) {
    const QString type = mediaType(contentType);
    const QByteArray start = head(body);
    if (body.isEmpty())
        return QStringLiteral("eine leere Antwort");
    if (looksLikeHtml(type, start)) {
        const QString title = HtmlTitle(body);
        return title.isEmpty() ? QStringLiteral("eine HTML-Seite")
                               : QStringLiteral("eine HTML-Seite („%1“)").arg(title);
    }
    const bool text = IsText(body);
    if (type == u"application/json" || type.endsWith(QStringLiteral("+json")) ||
        (text && (start.startsWith('{') || start.startsWith('['))))
        return QStringLiteral("eine JSON-Antwort");
    if (type.endsWith(QStringLiteral("/xml")) || type.endsWith(QStringLiteral("+xml")) ||
        start.startsWith("<?xml"))
        return QStringLiteral("ein XML-Dokument");
    if (type.startsWith(QStringLiteral("text/")) || text)
        return QStringLiteral("Text");
    if (type.startsWith(QStringLiteral("image/")))
        return QStringLiteral("ein Bild (%1)").arg(type);
    if (type.startsWith(QStringLiteral("video/")))
        return QStringLiteral("ein Video (%1)").arg(type);
    if (type.startsWith(QStringLiteral("audio/")) && !isMp3Type(type))
        return QStringLiteral("Audio im Format %1").arg(type);
    if (!type.isEmpty() && !isMp3Type(type))
        return QStringLiteral("Daten vom Typ %1 (%2 Bytes)").arg(type).arg(body.size());
    const bool frameFirst =
        body.size() >= 2 && quint8(body[0]) == 0xFF && (quint8(body[1]) & 0xE0) == 0xE0;
    if (body.startsWith("ID3") || frameFirst)
        return QStringLiteral("MP3-Audio (%1 Bytes)").arg(body.size());
    return QStringLiteral("unbekannte Daten (%1 Bytes)").arg(body.size());
}

qint64 AudioAnswer::MinimumMs(const QString& text, double speed) {
    if (!std::isfinite(speed) || !(speed > 0))
        speed = 1.0;
    speed = std::clamp(speed, 0.25, 4.0);
    qint64 letters = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() &&
            text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (QChar::isLetterOrNumber(c))
            ++letters;
    }
    const double ms = double(letters) * 1000.0 / (kFastestCharactersPerSecond * speed);
    return std::max<qint64>(0, qint64(ms) - kAllowanceMs);
}

AudioAnswer::Verdict AudioAnswer::Check(QByteArrayView contentType, const QByteArray& body,
                                        const QString& text, double speed) {
    Verdict verdict;
    const QString type = mediaType(contentType);
    const auto refuse = [&verdict](const QString& what, bool retryable = false) {
        verdict.ok = false;
        verdict.message = what + kNothingSaved;
        verdict.retryable = retryable;
        return verdict;
    };
    const auto insteadOfAudio = [&] {
        QString message =
            QStringLiteral("Der Dienst hat statt Audio %1 geschickt.").arg(Kind(contentType, body));
        if (looksLikeHtml(type, head(body)))
            message += QStringLiteral(" Vielleicht verlangt ein WLAN-Zugang oder ein Proxy eine "
                                      "Anmeldung im Browser, oder die Dienstadresse führt zu "
                                      "einer Webseite statt zum Dienst.");
        return refuse(message);
    };
    if (!type.isEmpty() && !type.startsWith(QStringLiteral("audio/")))
        return insteadOfAudio();

    // The first frame follows the leading ID3v2 tags right away.
    qsizetype audioStart = 0;
    while (const qsizetype size = Id3Tag::TagSize(body, audioStart))
        audioStart += size;
    qsizetype audioEnd = body.size();
    if (audioEnd - std::min(audioStart, audioEnd) >= kId3v1Size &&
        body.mid(audioEnd - kId3v1Size, 3) == "TAG")
        audioEnd -= kId3v1Size;

    const Decoded decoded = audioStart < body.size() ? decode(body) : Decoded{};
    if (decoded.frames == 0) {
        if (!type.isEmpty() && !isMp3Type(type))
            return refuse(
                QStringLiteral("Der Dienst hat Audio im Format %1 geschickt, kein MP3.").arg(type));
        return insteadOfAudio();
    }
    verdict.durationMs = qint64(decoded.ms);
    if (decoded.firstFrame != audioStart)
        return refuse(QStringLiteral("Der Dienst hat beschädigtes MP3-Audio geschickt: vor dem "
                                     "ersten Frame stehen %1 Bytes, die kein Audio sind.")
                          .arg(decoded.firstFrame - audioStart),
                      true);
    if (decoded.error)
        return refuse(QStringLiteral("Der Dienst hat beschädigtes MP3-Audio geschickt: ab Byte "
                                     "%1 ist es nicht lesbar.")
                          .arg(decoded.end),
                      true);
    if (decoded.end < audioEnd)
        return refuse(QStringLiteral("Der Dienst hat unvollständiges MP3-Audio geschickt: die "
                                     "letzten %1 Bytes sind kein ganzer Frame.")
                          .arg(audioEnd - decoded.end),
                      true);
    const qint64 minimum = MinimumMs(text, speed);
    if (verdict.durationMs < minimum)
        return refuse(QStringLiteral("Der Dienst hat für %1 Zeichen nur %2 Audio geschickt; "
                                     "eine Lesung dieses Textes dauert mindestens %3.")
                          .arg(NumberText::GermanCount(text.size()), seconds(verdict.durationMs),
                               seconds(minimum)));
    verdict.ok = true;
    return verdict;
}
