#pragma once

#include "speech/SynthesisOutcome.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <random>

// Which failed speech requests are worth sending again, and how long to wait
// before doing so.
class RetryPolicy {
public:
    RetryPolicy() = delete;

    // Retries after the first attempt, so a request is sent at most
    // kMaxRetries + 1 times.
    static constexpr int kMaxRetries = 2;
    // A reading the service's content filter stopped is read once more
    // only: the filter is not certain to stop the same text twice, but
    // every reading is paid.
    static constexpr int kContentFilterRetries = 1;

    // The longest wait the server may ask for that a run sits out; a
    // longer one fails the part (the user is told the wait) instead of
    // holding the run for minutes.
    static constexpr int kMaxServerDelayMs = 120000;
    // Longer waits are all the same to the policy; this keeps them in an int.
    static constexpr int kServerDelayCeilingMs = 24 * 3600 * 1000;
    // The wait without the server's advice: kBaseDelayMs * 2^attempt, at most
    // kMaxBackoffMs, shortened by a random 0 to 25 % so that clients that
    // failed together do not come back together.
    static constexpr int kBaseDelayMs = 500;
    static constexpr int kMaxBackoffMs = 8000;

    // True for HTTP answers that may well succeed a little later: 408
    // (time-out), 409 (conflict), 429 (rate limit), every 5xx, and a
    // connection that failed before any answer. False for success and for
    // the other 4xx, which would fail again the same way. The speech
    // endpoint's engine fills SynthesisOutcome::retryable with it.
    static bool IsRetryable(int httpStatus, bool connectionFailed);
    // The same, but the server's own verdict ("x-should-retry: true" or
    // "false") wins over the status when it gave one.
    static bool IsRetryable(int httpStatus, bool connectionFailed,
                            std::optional<bool> serverVerdict);
    // The value of an "x-should-retry" header: true or false (case and
    // blanks aside); nothing for anything else or a missing header.
    static std::optional<bool> ParseShouldRetry(const QByteArray& value);

    // Whether a failed request is sent again: when the engine says a retry
    // may help, the run was not stopped, attempt (0 for the first retry) is
    // still within kMaxRetries (kContentFilterRetries for a reading the
    // content filter stopped) and the service did not ask for a wait
    // longer than kMaxServerDelayMs.
    static bool ShouldRetry(const SynthesisOutcome& outcome, int attempt);
    // The service asked for a wait the run does not sit out.
    static bool WaitTooLong(const SynthesisOutcome& outcome);
    // German, for the user: the wait the service asked for was too long.
    static QString WaitTooLongText(int waitMs);

    // The wait before retry number attempt (0 for the first retry): the
    // service's wait when it named one (never more than kMaxServerDelayMs),
    // else the backoff.
    static int DelayMs(int attempt, const SynthesisOutcome& outcome, std::mt19937& rng);
    static int BackoffMs(int attempt, std::mt19937& rng);

    // The wait an HTTP answer asks for: its "retry-after-ms" header
    // (milliseconds) and "Retry-After" header (seconds, a fraction allowed,
    // or an HTTP date, measured from now), used when present and
    // well-formed, in that order, rounded up to whole milliseconds and cut
    // at kServerDelayCeilingMs; pass empty arrays for missing headers.
    // Nothing when neither gives a wait (a date that is not in the future,
    // a malformed value).
    static std::optional<int> ServerDelayMs(const QByteArray& retryAfterMs,
                                            const QByteArray& retryAfter, const QDateTime& now);

    // An HTTP date in any of the three forms HTTP allows ("Sun, 06 Nov 1994
    // 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37
    // 1994"), in UTC; invalid when value is none of them.
    static QDateTime ParseHttpDate(const QByteArray& value);
};
