#include "speech/SpeechTransfer.h"

#include "settings/LoopbackHost.h"
#include "speech/ApiKey.h"
#include "speech/CancelToken.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr char kUserAgent[] = "Quorvak/1.0";

QString megabytes(qint64 bytes) {
    return QString::number((bytes + (1 << 20) - 1) >> 20);
}

} // namespace

SpeechTransfer::SpeechTransfer(const SpeechRequest::Options& options, QByteArray& answer,
                               qint64 cap)
    : m_options(options) {
    m_state.data = &answer;
    m_state.cap = cap;
}

SpeechTransfer::~SpeechTransfer() {
    // Out of the multi handle before the easy handle is freed and the
    // multi handle goes back to the pool.
    if (m_added)
        curl_multi_remove_handle(m_lease.multi(), m_easy.get());
}

SpeechTransfer::Code SpeechTransfer::Run(const Request& r) {
    if (const Code code = setUpHandles(); code != Code::Ok)
        return code;
    bool loopback = false;
    if (const Code code = setEndpoint(loopback); code != Code::Ok)
        return code;
    if (const Code code = setOptions(loopback); code != Code::Ok)
        return code;

    const QString model = SpeechRequest::ModelOf(m_options);
    if (!std::isfinite(r.speed))
        return Code::InternalError; // no speed the service could take
    m_body = SpeechRequest::BuildBody(model, SpeechRequest::PrepareText(r.text), r.voice, r.speed);

    if (!ApiKey::IsUsable(r.apiKey))
        return Code::ConnectFailed;
    if (const Code code = setHeaders(r.apiKey); code != Code::Ok)
        return code;
    return perform();
}

SpeechTransfer::Code SpeechTransfer::setUpHandles() {
    CurlHandlePool* handles = m_options.handles;
    if (!handles) {
        m_ownHandles = std::make_unique<CurlHandlePool>();
        handles = m_ownHandles.get();
    }
    m_lease = handles->Take();
    if (!m_lease.multi())
        return Code::ClientFailed;
    m_easy.reset(curl_easy_init());
    if (!m_easy)
        return Code::ClientFailed;
    if (CURLSH* share = handles->share())
        set(CURLOPT_SHARE, share);
    return m_setUp ? Code::Ok : Code::RequestFailed;
}

SpeechTransfer::Code SpeechTransfer::setEndpoint(bool& loopback) {
    QString base = m_options.baseUrl.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    const QByteArray url = (base + QStringLiteral("/audio/speech")).toUtf8();
    m_url.reset(curl_url());
    if (!m_url || curl_url_set(m_url.get(), CURLUPART_URL, url.constData(), 0) != CURLUE_OK)
        return Code::UnusableAddress;
    char* rawScheme = nullptr;
    char* rawHost = nullptr;
    if (curl_url_get(m_url.get(), CURLUPART_SCHEME, &rawScheme, 0) != CURLUE_OK)
        return Code::UnusableAddress;
    CurlPtr<char> scheme(rawScheme);
    if (curl_url_get(m_url.get(), CURLUPART_HOST, &rawHost, 0) != CURLUE_OK)
        return Code::UnusableAddress;
    CurlPtr<char> host(rawHost);
    const QByteArray schemeName = QByteArray(scheme.get()).toLower();
    loopback = LoopbackHost::Is(QString::fromUtf8(host.get()));
    if (schemeName == "http") {
        if (!loopback)
            return Code::InsecureAddress; // the key would travel in clear
    } else if (schemeName != "https") {
        return Code::UnusableAddress;
    }
    return Code::Ok;
}

SpeechTransfer::Code SpeechTransfer::setOptions(bool loopback) {
    const SpeechRequest::Options& o = m_options;
    m_caFile = QFile::encodeName(o.caBundle);
    set(CURLOPT_CURLU, m_url.get());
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
    if (!m_caFile.isEmpty()) {
        // The file's CAs instead of the system's, as a wss session of the
        // Realtime engine trusts them; and a store from a file alone is one
        // libcurl builds once per multi handle and keeps.
        set(CURLOPT_CAINFO, m_caFile.constData());
        set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    set(CURLOPT_CONNECTTIMEOUT_MS, long(o.timeoutMs));
    set(CURLOPT_HEADERFUNCTION, &SpeechTransfer::onHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&m_state));
    set(CURLOPT_WRITEFUNCTION, &SpeechTransfer::onData);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&m_state));
    set(CURLOPT_XFERINFOFUNCTION, &SpeechTransfer::onProgress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&m_state));
    set(CURLOPT_NOPROGRESS, 0L);
    return m_setUp ? Code::Ok : Code::RequestFailed;
}

SpeechTransfer::Code SpeechTransfer::setHeaders(const QString& apiKey) {
    const QStringList lines = SpeechRequest::HeaderBlock(apiKey).split(QStringLiteral("\r\n"));
    // Only the headers the service needs: no Accept, no "Expect: 100-continue" round trip.
    for (const QByteArray& line : {lines.value(0).toUtf8(), lines.value(1).toUtf8(),
                                   QByteArray("Accept:"), QByteArray("Expect:")}) {
        // On failure the list is left as it was, so it stays owned either way.
        curl_slist* list = m_headers.release();
        curl_slist* next = curl_slist_append(list, line.constData());
        m_headers.reset(next ? next : list);
        if (!next)
            return Code::RequestFailed;
    }
    set(CURLOPT_HTTPHEADER, m_headers.get());
    set(CURLOPT_POSTFIELDS, m_body.constData());
    set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_body.size()));
    return m_setUp ? Code::Ok : Code::RequestFailed;
}

SpeechTransfer::Code SpeechTransfer::perform() {
    const SpeechRequest::Options& o = m_options;
    CURLM* multi = m_lease.multi();
    if (curl_multi_add_handle(multi, m_easy.get()) != CURLM_OK)
        return Code::ClientFailed;
    m_added = true;

    // A stop wakes the wait below at once.
    const CancelToken::Listener wake =
        o.cancel ? o.cancel->OnCancel([multi] { curl_multi_wakeup(multi); })
                 : CancelToken::Listener();

    if (o.status)
        o.status(QStringLiteral("warte"));
    m_state.lastActivity.start();
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (o.cancel && o.cancel->IsCancelled())
            return Code::Cancelled;
        int running = 0;
        const CURLMcode mc = curl_multi_perform(multi, &running);
        showChunks();
        if (mc != CURLM_OK)
            return failure(mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_SEND_ERROR);
        if (running == 0)
            break;
        qint64 waitMs = 0;
        if (const std::optional<Code> end = nextWait(clock, waitMs))
            return *end;
        // Returns early for the transfer's sockets and libcurl's own timers.
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(waitMs), nullptr);
    }
    return finished();
}

std::optional<SpeechTransfer::Code> SpeechTransfer::nextWait(const QElapsedTimer& clock,
                                                             qint64& waitMs) {
    const SpeechRequest::Options& o = m_options;
    State& t = m_state;
    // Until the first bytes go out, libcurl's connect time-out (name
    // look-up, TCP and TLS) is in charge.
    waitMs = o.timeoutMs;
    if (t.uploaded > 0) {
        const qint64 idle = t.lastActivity.elapsed();
        if (idle >= o.timeoutMs) {
            t.curlCode = CURLE_OPERATION_TIMEDOUT;
            return failure(CURLE_OPERATION_TIMEDOUT);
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
                return failure(CURLE_OPERATION_TIMEDOUT);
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
        return failure(CURLE_OPERATION_TIMEDOUT);
    }
    waitMs = std::clamp<qint64>(std::min(waitMs, left), 1, o.timeoutMs);
    return std::nullopt;
}

SpeechTransfer::Code SpeechTransfer::finished() {
    CURLcode rc = CURLE_SEND_ERROR;
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(m_lease.multi(), &left))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == m_easy.get())
            rc = msg->data.result;
    m_state.curlCode = rc;
    if (rc != CURLE_OK || m_state.writeFailed)
        return failure(rc);
    curl_easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &m_status);
    return Code::Ok;
}

void SpeechTransfer::showChunks() {
    const std::vector<qint64> chunks = std::exchange(m_state.chunks, {});
    for (qint64 size : chunks)
        if (m_options.status)
            m_options.status(QStringLiteral("Verfügbare Daten: %1 Bytes").arg(size));
}

SpeechTransfer::Code SpeechTransfer::failure(CURLcode rc) const {
    const State& t = m_state;
    if (t.limit == Limit::Size)
        return Code::ServiceError;
    if (t.limit == Limit::Deadline || t.limit == Limit::Speed)
        return Code::TimedOut;
    if (t.writeFailed || rc == CURLE_WRITE_ERROR || rc == CURLE_OUT_OF_MEMORY)
        return Code::InternalError;
    if (rc == CURLE_UNSUPPORTED_PROTOCOL || rc == CURLE_URL_MALFORMAT)
        return Code::UnusableAddress;
    if (t.uploaded < m_body.size())
        return Code::ConnectFailed;
    if (!t.headersDone)
        return Code::NoAnswer;
    if (rc == CURLE_OPERATION_TIMEDOUT)
        return Code::TimedOut;
    return Code::ConnectionLost;
}

bool SpeechTransfer::ConnectionFailed() const {
    switch (m_state.curlCode) {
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
        return true;
    default:
        return false;
    }
}

QString SpeechTransfer::LimitText() const {
    const SpeechRequest::Options& o = m_options;
    switch (m_state.limit) {
    case Limit::Size:
        return QStringLiteral("Die Antwort des Dienstes ist größer als %1 MB, mehr als jede "
                              "Sprachausgabe dieses Textes; die Anfrage wurde abgebrochen.")
            .arg(megabytes(m_state.cap));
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

size_t SpeechTransfer::onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<State*>(user);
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

size_t SpeechTransfer::onData(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<State*>(user);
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

int SpeechTransfer::onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<State*>(user);
    if (ulnow != t->uploaded) {
        t->uploaded = ulnow;
        t->lastActivity.restart();
    }
    return 0;
}
