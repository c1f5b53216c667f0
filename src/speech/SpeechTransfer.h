#pragma once

#include "speech/CurlHandlePool.h"
#include "speech/SpeechRequest.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <vector>

// One POST of a speech request through libcurl: checks the address, sets
// the request up and runs the transfer on the calling thread until the
// answer is in, a limit ends it or it is cancelled. The answer goes straight
// into the caller's buffer, its only copy. The handles come from
// options.handles (the engine's, kept for its next requests) or, without
// it, from a pool of the transfer's own.
class SpeechTransfer {
public:
    using Code = SynthesisOutcome::Code;

    // Why the program ended a transfer the server kept going.
    enum class Limit {
        None,
        Size,     // the answer grew beyond its cap
        Deadline, // the request as a whole took too long
        Speed,    // the answer arrived too slowly
    };

    struct Request {
        const QString& text;
        const QString& voice;
        double speed;
        const QString& apiKey;
    };

    // answer receives every byte of the answer, at most cap of them.
    SpeechTransfer(const SpeechRequest::Options& options, QByteArray& answer, qint64 cap);
    ~SpeechTransfer();
    SpeechTransfer(const SpeechTransfer&) = delete;
    SpeechTransfer& operator=(const SpeechTransfer&) = delete;

    // Everything up to the end of the transfer: Ok when an answer came in
    // whole (status() tells which); otherwise the step that failed decides
    // the code.
    Code Run(const Request& request);

    long status() const { return m_status; }
    // The request body that was sent.
    const QByteArray& body() const { return m_body; }
    qint64 received() const { return m_state.received; }
    // Of the answer that counts; empty when it named none.
    const QByteArray& contentType() const { return m_state.contentType; }
    const QByteArray& retryAfterMs() const { return m_state.retryAfterMs; }
    const QByteArray& retryAfter() const { return m_state.retryAfter; }
    const QByteArray& shouldRetry() const { return m_state.shouldRetry; }
    Limit limit() const { return m_state.limit; }

    // The transfer broke on the way: connecting, TLS, sending or receiving,
    // or a time-out; a later try may get through.
    bool ConnectionFailed() const;
    // The limit that ended the transfer, in German for the user; empty
    // when none did.
    QString LimitText() const;

private:
    // What the transfer has seen so far; filled by libcurl's callbacks.
    struct State {
        QByteArray* data = nullptr; // every byte of the answer, the only copy
        qint64 cap = 0;             // the most data may hold
        QByteArray retryAfterMs;
        QByteArray retryAfter;
        QByteArray shouldRetry; // "x-should-retry"
        QByteArray contentType;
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
    };

    struct CurlDeleter {
        void operator()(CURL* h) const { curl_easy_cleanup(h); }
        void operator()(CURLU* h) const { curl_url_cleanup(h); }
        void operator()(curl_slist* h) const { curl_slist_free_all(h); }
        void operator()(char* s) const { curl_free(s); }
    };
    template <typename T> using CurlPtr = std::unique_ptr<T, CurlDeleter>;

    Code setUpHandles();
    // The endpoint {baseUrl}/audio/speech: https, or http to this machine.
    Code setEndpoint(bool& loopback);
    Code setOptions(bool loopback);
    Code setHeaders(const QString& apiKey);
    Code perform();
    // How long to wait for the sockets before looking again; a code when
    // the transfer ends because it was idle, too slow or too long.
    std::optional<Code> nextWait(const QElapsedTimer& clock, qint64& waitMs);
    Code finished();
    // Shown here rather than inside libcurl's callback, so that a status
    // handler never runs with libcurl on the stack.
    void showChunks();
    // Which step a failed transfer had reached decides its code.
    Code failure(CURLcode rc) const;
    template <typename T> void set(CURLoption option, T value) {
        m_setUp = m_setUp && curl_easy_setopt(m_easy.get(), option, value) == CURLE_OK;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user);
    static size_t onData(char* data, size_t size, size_t count, void* user);
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow);

    const SpeechRequest::Options& m_options;
    State m_state;
    long m_status = 0;
    bool m_setUp = true;
    // Declared before the handles that use them, so that they outlive those.
    std::unique_ptr<CurlHandlePool> m_ownHandles;
    CurlHandlePool::Lease m_lease;
    CurlPtr<CURLU> m_url;
    CurlPtr<curl_slist> m_headers;
    QByteArray m_caFile;
    QByteArray m_body;
    CurlPtr<CURL> m_easy;
    bool m_added = false; // the easy handle is in the lease's multi handle
};
