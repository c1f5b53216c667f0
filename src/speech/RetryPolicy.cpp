#include "speech/RetryPolicy.h"

#include <QList>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

bool isDigits(const QByteArray& s) {
    return !s.isEmpty() &&
           std::all_of(s.cbegin(), s.cend(), [](char c) { return c >= '0' && c <= '9'; });
}

// A non-negative decimal number, maybe with a fraction ("1500", "250.5",
// "1.5"), times scale, rounded up so the wait is never shorter than asked.
std::optional<qint64> parseScaled(const QByteArray& raw, double scale) {
    const QByteArray value = raw.trimmed();
    const qsizetype dot = value.indexOf('.');
    const QByteArray whole = dot < 0 ? value : value.left(dot);
    if (!isDigits(whole) || (dot >= 0 && !isDigits(value.mid(dot + 1))))
        return std::nullopt;
    if (whole.size() > 9) // longer than any wait that matters
        return RetryPolicy::kServerDelayCeilingMs;
    const double ms = std::ceil(value.toDouble() * scale);
    return std::min<qint64>(static_cast<qint64>(ms), RetryPolicy::kServerDelayCeilingMs);
}

std::optional<int> number(const QByteArray& s, qsizetype minDigits, qsizetype maxDigits) {
    if (s.size() < minDigits || s.size() > maxDigits || !isDigits(s))
        return std::nullopt;
    return s.toInt();
}

int monthNumber(const QByteArray& name) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i) {
        if (name == months[i])
            return i + 1;
    }
    return 0;
}

bool isWeekday(const QByteArray& name) {
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const longDays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                           "Friday", "Saturday", "Sunday"};
    for (int i = 0; i < 7; ++i) {
        if (name == days[i] || name == longDays[i])
            return true;
    }
    return false;
}

QTime parseTime(const QByteArray& s) {
    const QList<QByteArray> hms = s.split(':');
    if (hms.size() != 3)
        return {};
    const auto h = number(hms[0], 2, 2);
    const auto m = number(hms[1], 2, 2);
    const auto sec = number(hms[2], 2, 2);
    if (!h || !m || !sec)
        return {};
    return QTime(*h, *m, *sec);
}

QDateTime makeUtc(int year, int month, int day, const QTime& time) {
    const QDate date(year, month, day);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

} // namespace

std::optional<bool> RetryPolicy::ParseShouldRetry(const QByteArray& value) {
    const QByteArray v = value.trimmed().toLower();
    if (v == "true")
        return true;
    if (v == "false")
        return false;
    return std::nullopt;
}

bool RetryPolicy::IsRetryable(int httpStatus, bool connectionFailed,
                              std::optional<bool> serverVerdict) {
    if (serverVerdict)
        return *serverVerdict;
    return IsRetryable(httpStatus, connectionFailed);
}

bool RetryPolicy::IsRetryable(int httpStatus, bool connectionFailed) {
    if (connectionFailed)
        return true;
    return httpStatus == 408 || httpStatus == 409 || httpStatus == 429 ||
           (httpStatus >= 500 && httpStatus <= 599);
}

QDateTime RetryPolicy::ParseHttpDate(const QByteArray& value) {
    QList<QByteArray> tokens;
    for (const QByteArray& piece : value.simplified().split(' ')) {
        // "Sun," and the RFC 850 form's "06-Nov-94" come apart here.
        for (const QByteArray& t : piece.split(',')) {
            for (const QByteArray& u : t.split('-')) {
                if (!u.isEmpty())
                    tokens << u;
            }
        }
    }
    if (tokens.isEmpty() || !isWeekday(tokens[0]))
        return {};

    if (tokens.size() == 5) { // asctime: Sun Nov  6 08:49:37 1994
        const int month = monthNumber(tokens[1]);
        const auto day = number(tokens[2], 1, 2);
        const auto year = number(tokens[4], 4, 4);
        if (month == 0 || !day || !year)
            return {};
        return makeUtc(*year, month, *day, parseTime(tokens[3]));
    }
    if (tokens.size() == 6 && tokens[5] == "GMT") {
        const auto day = number(tokens[1], 2, 2);
        const int month = monthNumber(tokens[2]);
        auto year = number(tokens[3], 4, 4);
        if (!year) { // RFC 850: two digits
            year = number(tokens[3], 2, 2);
            if (year)
                *year += *year < 70 ? 2000 : 1900;
        }
        if (month == 0 || !day || !year)
            return {};
        return makeUtc(*year, month, *day, parseTime(tokens[4]));
    }
    return {};
}

std::optional<int> RetryPolicy::ServerDelayMs(const QByteArray& retryAfterMs,
                                              const QByteArray& retryAfter, const QDateTime& now) {
    if (const auto ms = parseScaled(retryAfterMs, 1.0))
        return static_cast<int>(*ms);
    if (const auto ms = parseScaled(retryAfter, 1000.0))
        return static_cast<int>(*ms);
    const QDateTime date = ParseHttpDate(retryAfter);
    if (date.isValid()) {
        const qint64 ms = now.msecsTo(date);
        if (ms > 0)
            return static_cast<int>(std::min<qint64>(ms, kServerDelayCeilingMs));
    }
    return std::nullopt;
}

bool RetryPolicy::WaitTooLong(const SynthesisOutcome& outcome) {
    return outcome.retryAfterMs > kMaxServerDelayMs;
}

QString RetryPolicy::WaitTooLongText(int waitMs) {
    const auto seconds = [](qint64 ms) { return QString::number((ms + 999) / 1000); };
    return QStringLiteral("Der Dienst bittet, %1 s zu warten, bevor er wieder Anfragen annimmt; "
                          "das Programm wartet höchstens %2 s. Bitte später erneut umwandeln.")
        .arg(seconds(waitMs), seconds(kMaxServerDelayMs));
}

bool RetryPolicy::ShouldRetry(const SynthesisOutcome& outcome, int attempt) {
    const int retries = outcome.contentFiltered ? kContentFilterRetries : kMaxRetries;
    return !outcome.ok() && !outcome.cancelled() && outcome.retryable && !WaitTooLong(outcome) &&
           attempt < retries;
}

int RetryPolicy::DelayMs(int attempt, const SynthesisOutcome& outcome, std::mt19937& rng) {
    if (outcome.retryAfterMs >= 0)
        return std::min(outcome.retryAfterMs, kMaxServerDelayMs);
    return BackoffMs(attempt, rng);
}

int RetryPolicy::BackoffMs(int attempt, std::mt19937& rng) {
    const int exponent = std::clamp(attempt, 0, 16);
    const qint64 nominal = std::min<qint64>(qint64(kBaseDelayMs) << exponent, kMaxBackoffMs);
    std::uniform_real_distribution<double> jitter(0.75, 1.0);
    return static_cast<int>(std::llround(static_cast<double>(nominal) * jitter(rng)));
}
