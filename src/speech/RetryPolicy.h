#pragma once

#include <QByteArray>
#include <QDateTime>

#include <random>

// Which failed speech requests are worth sending again, and how long to wait
// before doing so.
class RetryPolicy {
public:
    RetryPolicy() = delete;

    // Retries after the first attempt, so a request is sent at most
    // kMaxRetries + 1 times.
    static constexpr int kMaxRetries = 2;

    // The longest wait the server may ask for; longer requests are cut to it.
    static constexpr int kMaxServerDelayMs = 60000;
    // The wait without the server's advice: kBaseDelayMs * 2^attempt, at most
    // kMaxBackoffMs, shortened by a random 0 to 25 % so that clients that
    // failed together do not come back together.
    static constexpr int kBaseDelayMs = 500;
    static constexpr int kMaxBackoffMs = 8000;

    // True for answers that may well succeed a little later: 408 (time-out),
    // 409 (conflict), 429 (rate limit), every 5xx, and a connection that
    // failed before any answer. False for success and for the other 4xx,
    // which would fail again the same way.
    static bool IsRetryable(int httpStatus, bool connectionFailed);

    // The wait before retry number attempt (0 for the first retry). The
    // values of the answer's "retry-after-ms" header (milliseconds) and
    // "Retry-After" header (whole seconds or an HTTP date) are used when
    // present and well-formed, in that order, up to kMaxServerDelayMs;
    // pass empty arrays when the headers are missing. A date that is not in
    // the future, or a malformed value, is ignored in favour of the backoff.
    static int DelayMs(int attempt, const QByteArray& retryAfterMs, const QByteArray& retryAfter,
                       std::mt19937& rng);
    // The same with the time a "Retry-After" date is measured from.
    static int DelayMs(int attempt, const QByteArray& retryAfterMs, const QByteArray& retryAfter,
                       std::mt19937& rng, const QDateTime& now);

    // An HTTP date in any of the three forms HTTP allows ("Sun, 06 Nov 1994
    // 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37
    // 1994"), in UTC; invalid when value is none of them.
    static QDateTime ParseHttpDate(const QByteArray& value);
};
