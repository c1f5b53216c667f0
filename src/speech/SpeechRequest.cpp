#include "speech/SpeechRequest.h"

#include "files/ReplacingFile.h"
#include "settings/LoopbackHost.h"
#include "speech/AccountRefusal.h"
#include "speech/ApiKey.h"
#include "speech/AudioAnswer.h"
#include "speech/CancelToken.h"
#include "speech/RetryPolicy.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace {

using Code = SynthesisOutcome::Code;

constexpr char kUserAgent[] = "Quorvak/1.0";

const QString kErrorBoxIntro = QStringLiteral("Es gab einen Fehler bei der KI-Verarbeitung.\n");

bool curlReady() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
    void operator()(curl_slist* h) const { curl_slist_free_all(h); }
    void operator()(char* s) const { curl_free(s); }
};
template <typename T> using CurlPtr = std::unique_ptr<T, CurlDeleter>;

// Removes the easy handle from the multi handle before either is freed.
struct MultiHandle {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    ~MultiHandle() {
        if (multi && easy)
            curl_multi_remove_handle(multi, easy);
        if (multi)
            curl_multi_cleanup(multi);
    }
};

// OpenAI's answer for a path it has no endpoint at: 404 with an error
// object whose message is "Invalid URL (POST /v1/audio/speech)" and whose
// code is null.
bool isUnknownEndpoint(int status, const QJsonObject& error) {
    return status == 404 &&
           error.value(QLatin1String("message"))
               .toString()
               .startsWith(QLatin1String("Invalid URL")) &&
           (error.value(QLatin1String("code")).isNull() ||
            error.value(QLatin1String("code")).isUndefined());
}

// Why the program ended a transfer the server kept going.
enum class Limit {
    None,
    Size,     // the answer grew beyond its cap
    Deadline, // the request as a whole took too long
    Speed,    // the answer arrived too slowly
};

// What one transfer has seen so far; filled by libcurl's callbacks.
struct Transfer {
    QByteArray* data = nullptr; // every byte of the answer, the only copy
    qint64 cap = 0;             // the most data may hold
    QByteArray retryAfterMs;
    QByteArray retryAfter;
    QByteArray shouldRetry; // "x-should-retry"
    QByteArray contentType; // of the answer that counts; empty when it named none
    CURLcode curlCode = CURLE_OK;
    qint64 received = 0;        // every byte of the answer
    std::vector<qint64> chunks; // sizes of chunks not yet shown in the status
    bool writeFailed = false;
    Limit limit = Limit::None;
    bool finalStatusLine = false;
    bool headersDone = false;
    curl_off_t uploaded = 0;
    QElapsedTimer lastActivity;
    // The current stretch of the low-speed check: since when, and how much came.
    QElapsedTimer speedWindow;
    qint64 speedWindowBytes = 0;

    bool sent(qsizetype bodySize) const { return uploaded >= bodySize; }
};

// Whether needle occurs in data once data's zero bytes are left out, as in
// the answer's text. Scans the one copy of the answer instead of making a
// second one without the zeros.
bool containsSkippingZeros(const QByteArray& data, QByteArrayView needle) {
    const char* p = data.constData();
    const qsizetype n = data.size();
    for (qsizetype start = data.indexOf(needle.front()); start >= 0;
         start = data.indexOf(needle.front(), start + 1)) {
        qsizetype i = start + 1;
        qsizetype matched = 1;
        while (matched < needle.size() && i < n) {
            if (p[i] != '\0') {
                if (p[i] != needle[matched])
                    break;
                ++matched;
            }
            ++i;
        }
        if (matched == needle.size())
            return true;
    }
    return false;
}

QString megabytes(qint64 bytes) {
    return QString::number((bytes + (1 << 20) - 1) >> 20);
}

QString limitText(Limit limit, const Transfer& t, const SpeechRequest::Options& o) {
    switch (limit) {
    case Limit::Size:
        return QStringLiteral("Die Antwort des Dienstes ist größer als %1 MB, mehr als jede "
                              "Sprachausgabe dieses Textes; die Anfrage wurde abgebrochen.")
            .arg(megabytes(t.cap));
    case Limit::Deadline:
        return QStringLiteral("Die Anfrage hat länger als %1 s gedauert und wurde abgebrochen.")
            .arg(QString::number((o.deadlineMs + 999) / 1000));
    case Limit::Speed:
        return QStringLiteral("Die Antwort kam zu langsam (weniger als %1 Bytes in %2 s); die "
                              "Anfrage wurde abgebrochen.")
            .arg(qint64(SpeechRequest::kLowSpeedBytesPerSecond) * o.timeoutMs / 1000)
            .arg(QString::number(o.timeoutMs / 1000.0));
    case Limit::None:
        break;
    }
    return {};
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * count;
    t->lastActivity.restart();
    const QByteArray line = QByteArray::fromRawData(data, qsizetype(len));
    if (line.startsWith("HTTP/")) {
        // An interim answer (1xx) is followed by the real one.
        const qsizetype space = line.indexOf(' ');
        t->finalStatusLine = space < 0 || line.mid(space + 1, 1) != "1";
        // Only the headers of the answer that counts.
        t->retryAfterMs.clear();
        t->retryAfter.clear();
        t->shouldRetry.clear();
        t->contentType.clear();
        if (t->finalStatusLine && !t->speedWindow.isValid())
            t->speedWindow.start();
    } else if ((line == "\r\n" || line == "\n") && t->finalStatusLine) {
        t->headersDone = true;
    } else {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) {
            const QByteArray name = line.left(colon).trimmed().toLower();
            if (name == "retry-after-ms")
                t->retryAfterMs = line.mid(colon + 1).trimmed();
            else if (name == "retry-after")
                t->retryAfter = line.mid(colon + 1).trimmed();
            else if (name == "x-should-retry")
                t->shouldRetry = line.mid(colon + 1).trimmed();
            else if (name == "content-type")
                t->contentType = line.mid(colon + 1).trimmed();
            else if (name == "content-length" && t->finalStatusLine) {
                // An announced size beyond the cap ends the transfer before
                // the body; one within it is reserved, so the answer does not
                // move while it grows.
                bool ok = false;
                const qint64 length = line.mid(colon + 1).trimmed().toLongLong(&ok);
                if (ok && length > t->cap) {
                    t->limit = Limit::Size;
                    return 0;
                }
                if (ok && length > 0) {
                    try {
                        t->data->reserve(qsizetype(length));
                    } catch (...) {
                        t->writeFailed = true;
                        return 0;
                    }
                }
            }
        }
    }
    return len;
}

size_t onData(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t len = size * count;
    t->lastActivity.restart();
    t->headersDone = true;
    if (t->received + qint64(len) > t->cap) {
        t->limit = Limit::Size;
        return 0;
    }
    try {
        t->data->append(data, qsizetype(len));
        t->received += qint64(len);
        t->speedWindowBytes += qint64(len);
        t->chunks.push_back(qint64(len));
    } catch (...) {
        t->writeFailed = true; // out of memory; a C callback must not throw
        return 0;
    }
    return len;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    if (ulnow != t->uploaded) {
        t->uploaded = ulnow;
        t->lastActivity.restart();
    }
    return 0;
}

// Which step a failed transfer had reached decides its code.
Code failureCode(CURLcode rc, const Transfer& t, qsizetype bodySize) {
    if (t.limit == Limit::Size)
        return Code::ServiceError;
    if (t.limit == Limit::Deadline || t.limit == Limit::Speed)
        return Code::TimedOut;
    if (t.writeFailed || rc == CURLE_WRITE_ERROR || rc == CURLE_OUT_OF_MEMORY)
        return Code::InternalError;
    if (rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_URL_MALFORMAT)
        return Code::UnusableAddress;
    if (!t.sent(bodySize))
        return Code::ConnectFailed;
    if (!t.headersDone)
        return Code::NoAnswer;
    if (rc == CURLE_OPERATION_TIMEDOUT)
        return Code::TimedOut;
    return Code::ConnectionLost;
}

struct Request {
    const QString& text;
    const QString& voice;
    double speed;
    const QString& apiKey;
    const SpeechRequest::Options& options;
};

// Everything up to the end of the transfer. On kOk, t holds the answer and
// status its HTTP status; body is what was sent.
Code runRequest(const Request& r, Transfer& t, long& status, QByteArray& body) {
    const SpeechRequest::Options& o = r.options;
    // Declared before the handles that point at them, so they outlive those.
    CurlPtr<CURLU> parsed;
    CurlPtr<curl_slist> headers;
    QByteArray caFile;

    if (!curlReady())
        return Code::ClientFailed;
    CurlPtr<CURL> easy(curl_easy_init());
    if (!easy)
        return Code::ClientFailed;
    MultiHandle multi;
    multi.multi = curl_multi_init();
    if (!multi.multi)
        return Code::ClientFailed;

    // The endpoint.
    QString base = o.baseUrl.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    const QByteArray url = (base + QStringLiteral("/audio/speech")).toUtf8();
    parsed.reset(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.constData(), 0) != CURLUE_OK)
        return Code::UnusableAddress;
    char* rawScheme = nullptr;
    char* rawHost = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &rawScheme, 0) != CURLUE_OK)
        return Code::UnusableAddress;
    CurlPtr<char> scheme(rawScheme);
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &rawHost, 0) != CURLUE_OK)
        return Code::UnusableAddress;
    CurlPtr<char> host(rawHost);
    const QByteArray schemeName = QByteArray(scheme.get()).toLower();
    const bool loopback = LoopbackHost::Is(QString::fromUtf8(host.get()));
    if (schemeName == "http") {
        if (!loopback)
            return Code::InsecureAddress; // the key would travel in clear
    } else if (schemeName != "https") {
        return Code::UnusableAddress;
    }

    // The request.
    CURL* h = easy.get();
    bool setUp = true;
    auto set = [&](CURLoption opt, auto value) {
        setUp = setUp && curl_easy_setopt(h, opt, value) == CURLE_OK;
    };
    caFile = QFile::encodeName(o.caBundle);
    set(CURLOPT_CURLU, parsed.get());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L); // a proxy's answer is not the service's
    // A server on this machine is reached directly: a proxy from the
    // environment would otherwise see the request, key and all, and for
    // plain http in clear.
    if (loopback)
        set(CURLOPT_PROXY, "");
    set(CURLOPT_USERAGENT, kUserAgent);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        set(CURLOPT_CAINFO, caFile.constData());
    set(CURLOPT_CONNECTTIMEOUT_MS, long(o.timeoutMs));
    set(CURLOPT_HEADERFUNCTION, &onHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&t));
    set(CURLOPT_WRITEFUNCTION, &onData);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
    set(CURLOPT_XFERINFOFUNCTION, &onProgress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&t));
    set(CURLOPT_NOPROGRESS, 0L);
    if (!setUp)
        return Code::RequestFailed;

    const QString model = !o.model.isEmpty() ? o.model
                          : o.hd             ? QStringLiteral("tts-1-hd")
                                             : QStringLiteral("tts-1");
    if (!std::isfinite(r.speed))
        return Code::InternalError; // no speed the service could take
    body = SpeechRequest::BuildBody(model, SpeechRequest::PrepareText(r.text), r.voice, r.speed);

    if (!ApiKey::IsUsable(r.apiKey))
        return Code::ConnectFailed;
    const QStringList lines = SpeechRequest::HeaderBlock(r.apiKey).split(QStringLiteral("\r\n"));
    // Only the headers the service needs: no Accept, no "Expect: 100-continue" round trip.
    for (const QByteArray& line : {lines.value(0).toUtf8(), lines.value(1).toUtf8(),
                                   QByteArray("Accept:"), QByteArray("Expect:")}) {
        // On failure the list is left as it was, so it stays owned either way.
        curl_slist* list = headers.release();
        curl_slist* next = curl_slist_append(list, line.constData());
        headers.reset(next ? next : list);
        if (!next)
            return Code::RequestFailed;
    }
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_POSTFIELDS, body.constData());
    set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    if (!setUp)
        return Code::RequestFailed;

    if (curl_multi_add_handle(multi.multi, h) != CURLM_OK)
        return Code::ClientFailed;
    multi.easy = h;

    // A stop wakes the wait below at once.
    const CancelToken::Listener wake =
        o.cancel ? o.cancel->OnCancel([m = multi.multi] { curl_multi_wakeup(m); })
                 : CancelToken::Listener();

    if (o.status)
        o.status(QStringLiteral("warte"));
    t.lastActivity.start();
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (o.cancel && o.cancel->IsCancelled())
            return Code::Cancelled;
        int running = 0;
        const CURLMcode mc = curl_multi_perform(multi.multi, &running);
        // Shown here rather than inside libcurl's callback, so that a status
        // handler never runs with libcurl on the stack.
        const std::vector<qint64> chunks = std::exchange(t.chunks, {});
        for (qint64 size : chunks)
            if (o.status)
                o.status(QStringLiteral("Verfügbare Daten: %1 Bytes").arg(size));
        if (mc != CURLM_OK)
            return failureCode(mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_SEND_ERROR,
                               t, body.size());
        if (running == 0)
            break;
        // Until the first bytes go out, libcurl's connect time-out (name
        // look-up, TCP and TLS) is in charge.
        qint64 waitMs = o.timeoutMs;
        if (t.uploaded > 0) {
            const qint64 idle = t.lastActivity.elapsed();
            if (idle >= o.timeoutMs) {
                t.curlCode = CURLE_OPERATION_TIMEDOUT;
                return failureCode(CURLE_OPERATION_TIMEDOUT, t, body.size());
            }
            waitMs = o.timeoutMs - idle;
        }
        // A server that keeps sending a little now and then is never idle:
        // every stretch of the time-out's length must bring some data, and
        // the request as a whole has its deadline.
        if (t.speedWindow.isValid()) {
            const qint64 stretch = t.speedWindow.elapsed();
            if (stretch >= o.timeoutMs) {
                if (t.speedWindowBytes * 1000 <
                    qint64(SpeechRequest::kLowSpeedBytesPerSecond) * o.timeoutMs) {
                    t.limit = Limit::Speed;
                    return failureCode(CURLE_OPERATION_TIMEDOUT, t, body.size());
                }
                t.speedWindow.restart();
                t.speedWindowBytes = 0;
            } else {
                waitMs = std::min<qint64>(waitMs, o.timeoutMs - stretch);
            }
        }
        const qint64 left = o.deadlineMs - clock.elapsed();
        if (left <= 0) {
            t.limit = Limit::Deadline;
            return failureCode(CURLE_OPERATION_TIMEDOUT, t, body.size());
        }
        waitMs = std::clamp<qint64>(std::min(waitMs, left), 1, o.timeoutMs);
        // Returns early for the transfer's sockets and libcurl's own timers.
        curl_multi_poll(multi.multi, nullptr, 0, static_cast<int>(waitMs), nullptr);
    }

    CURLcode rc = CURLE_SEND_ERROR;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.multi, &left))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h)
            rc = msg->data.result;
    t.curlCode = rc;
    if (rc != CURLE_OK || t.writeFailed)
        return failureCode(rc, t, body.size());
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return Code::Ok;
}

} // namespace

QString SpeechRequest::PrepareText(const QString& text) {
    const QString trimmed = text.trimmed();
    QString out;
    out.reserve(trimmed.size());
    for (QChar ch : trimmed) {
        switch (ch.unicode()) {
        case u'\r': // each on its own, so CR LF gives two line breaks
        case u'\n':
            out += QLatin1Char('\n');
            break;
        case u'\t':
            out += QLatin1Char(' ');
            break;
        case u'"':
            out += QLatin1Char('\'');
            break;
        default:
            out += ch;
        }
    }
    return out;
}

QByteArray SpeechRequest::BuildBody(const QString& model, const QString& preparedText,
                                    const QString& voice, double speed) {
    // Written by the JSON writer, so that no text, voice or model can change
    // the body's shape. The speed goes out as a number with two decimals
    // at most, as the list shows it.
    const QJsonObject body{{QStringLiteral("model"), model},
                           {QStringLiteral("input"), preparedText},
                           {QStringLiteral("voice"), voice},
                           {QStringLiteral("speed"), std::round(speed * 100.0) / 100.0},
                           {QStringLiteral("response_format"), QStringLiteral("mp3")}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QString SpeechRequest::HeaderBlock(const QString& apiKey) {
    return QStringLiteral("Authorization: ") + QString::fromUtf8(ApiKey::BearerValue(apiKey)) +
           QStringLiteral("\r\nContent-Type: application/json");
}

qint64 SpeechRequest::AnswerLimit(qsizetype characters) {
    return std::max<qint64>(qint64(64) << 20, qint64(characters) * (16 << 10));
}

int SpeechRequest::TextToSpeech(const QString& text, const QString& voice, double speed,
                                const QString& apiKey, const QString& outputPath,
                                const Options& options) {
    try {
        // The answer is written beside the target and replaces it only on
        // success; a link at the target name is replaced, not followed.
        ReplacingFile file(outputPath);
        if (!file.open())
            return kFileFailed;
        QByteArray mp3;
        const SynthesisOutcome outcome = Fetch(text, voice, speed, apiKey, mp3, options);
        if (outcome.code == Code::ServiceError && !outcome.message.isEmpty() && options.errorBox)
            options.errorBox(outcome.message);
        if (!outcome.ok())
            return SynthesisOutcome::ResultCode(outcome.code);
        if (!file.write(mp3) || !file.commit()) {
            if (options.errorBox)
                options.errorBox(file.errorText());
            return kFileFailed;
        }
        return kOk;
    } catch (...) {
        // Out of memory, or a callback of the caller that threw.
        return kException;
    }
}

SynthesisOutcome SpeechRequest::Fetch(const QString& text, const QString& voice, double speed,
                                      const QString& apiKey, QByteArray& mp3,
                                      const Options& options) {
    SynthesisOutcome outcome;
    try {
        mp3.clear();
        Transfer transfer;
        transfer.data = &mp3;
        transfer.cap =
            options.maxAnswerBytes > 0 ? options.maxAnswerBytes : AnswerLimit(text.size());
        long status = 0;
        QByteArray body;
        Options quiet = options;
        quiet.errorBox = nullptr;
        outcome.code = runRequest({text, voice, speed, apiKey, quiet}, transfer, status, body);
        if (const auto wait = RetryPolicy::ServerDelayMs(transfer.retryAfterMs, transfer.retryAfter,
                                                         QDateTime::currentDateTimeUtc()))
            outcome.retryAfterMs = *wait;
        bool connectionFailed = false;
        switch (transfer.curlCode) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        // A failed TLS handshake is a failed connection like any other: a
        // proxy or middlebox that cut it, a server restarting.
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_OPERATION_TIMEDOUT:
            connectionFailed = !outcome.ok();
            break;
        default:
            break;
        }
        if (transfer.limit != Limit::None) {
            // A server that drips or floods would do so again; a slow line
            // may recover like one that was idle.
            mp3.clear();
            outcome.message = limitText(transfer.limit, transfer, options);
            outcome.retryable = transfer.limit == Limit::Speed;
            return outcome;
        }
        if (!outcome.ok()) {
            mp3.clear();
            outcome.retryable =
                !outcome.cancelled() && RetryPolicy::IsRetryable(0, connectionFailed);
            return outcome;
        }
        outcome.status = static_cast<int>(status);
        // Only these answers carry the speech asked for: 202 says it is not
        // done yet, 206 sends a part only (no range was asked for), 204 and
        // 205 send nothing. A redirect is not followed and so fails too.
        const bool success = status == 200 || status == 201 || status == 203;
        if (success && transfer.received == 0) {
            outcome.code = Code::ServiceError;
            return outcome;
        }
        // A successful answer must be speech before anything keeps it: a
        // captive portal, a proxy or a server of its own kind may answer
        // 200 with a page or other bytes.
        AudioAnswer::Verdict verdict;
        if (success) {
            verdict = AudioAnswer::Check(transfer.contentType, mp3, text, speed);
            if (verdict.ok)
                return outcome;
        }
        if (!success || containsSkippingZeros(mp3, "\"error\"")) {
            // Error answers are short; only they are turned into text, and
            // only when they are text: the bytes of audio or of anything
            // else are described instead.
            const bool readable = AudioAnswer::IsText(mp3);
            const QString kind =
                readable ? QString() : AudioAnswer::Kind(transfer.contentType, mp3);
            QByteArray withoutZeros = std::exchange(mp3, {});
            withoutZeros.removeIf([](char c) { return c == '\0'; });
            const QString answerText =
                readable ? QString::fromUtf8(withoutZeros)
                         : QStringLiteral("Der Dienst hat mit dem Status %1 geantwortet und %2 "
                                          "geschickt.")
                               .arg(status)
                               .arg(kind);
            withoutZeros.clear();
            outcome.code = Code::ServiceError;
            const QJsonObject error = AccountRefusal::ErrorOf(answerText.toUtf8());
            outcome.modelRetired = answerText.contains(QLatin1String("model_not_found"));
            outcome.unknownEndpoint = isUnknownEndpoint(outcome.status, error);
            // A refused key or an empty account fails every further request
            // alike: nothing is retried, the run stops.
            if (!outcome.modelRetired)
                outcome.refusal = AccountRefusal::FromHttp(outcome.status, error);
            const bool refused = outcome.refusal != SynthesisOutcome::Refusal::None;
            outcome.rateLimited = status == 429 && !refused;
            outcome.retryable =
                !refused &&
                RetryPolicy::IsRetryable(outcome.status, false,
                                         RetryPolicy::ParseShouldRetry(transfer.shouldRetry));
            if (transfer.received > 0)
                outcome.message =
                    kErrorBoxIntro + answerText + QLatin1Char('\r') + QString::fromUtf8(body);
            mp3.clear();
            return outcome;
        }
        // Not speech, and not the service's word on an error either.
        mp3.clear();
        outcome.code = Code::ServiceError;
        outcome.message = verdict.message;
        outcome.retryable = verdict.retryable;
        return outcome;
    } catch (...) {
        mp3.clear();
        return SynthesisOutcome::Failure(Code::InternalError);
    }
}
