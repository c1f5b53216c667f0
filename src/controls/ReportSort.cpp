#include "controls/ReportSort.h"

#include "text/NumberText.h"

#include <QDateTime>
#include <QLocale>

#include <cstdlib>
#include <optional>
#include <utility>

namespace {

// The white space the C library skips before a number.
bool IsCSpace(QChar c) {
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

int HexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// An unsigned hexadecimal number as strtoul reads it in base 16 (leading
// blanks, a sign, an optional "0x"), with a 32-bit unsigned long: values too
// large become 0xFFFFFFFF, a minus sign negates modulo 2^32. The number must
// take up the whole text.
std::optional<quint32> ParseHex(const QString& s) {
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n && IsCSpace(s[i]))
        ++i;
    bool negative = false;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    // "0x" only counts as a prefix when a digit follows; otherwise the "0"
    // alone is the number and the "x" is left over.
    if (i + 2 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X') &&
        HexDigit(s[i + 2]) >= 0)
        i += 2;
    const qsizetype digitsStart = i;
    quint64 value = 0;
    bool overflow = false;
    for (; i < n; ++i) {
        const int digit = HexDigit(s[i]);
        if (digit < 0)
            break;
        if (!overflow) {
            value = value * 16 + static_cast<quint64>(digit);
            overflow = value > 0xFFFFFFFFu;
        }
    }
    if (i == digitsStart || i != n)
        return std::nullopt;
    if (overflow)
        return 0xFFFFFFFFu;
    const auto magnitude = static_cast<quint32>(value);
    return negative ? static_cast<quint32>(0u - magnitude) : magnitude;
}

// A decimal number as strtod reads it, always with '.' as the decimal point,
// that takes up the whole text or all of it but a final "%".
std::optional<double> ParseDecimal(const QString& s) {
    int consumed = 0;
    const double value = NumberText::ParseLeading(s, &consumed);
    // A text in which no number could be read (such as "%" alone) is no number.
    if (consumed == 0)
        return std::nullopt;
    if (consumed == s.size() || (consumed == s.size() - 1 && s.endsWith(u'%')))
        return value;
    return std::nullopt;
}

// A date, a date and time, or a time of day in the system locale's short or
// long format, or in ISO 8601. A time alone falls on the day the ticks of
// automation dates count from.
std::optional<QDateTime> ParseDate(const QString& s) {
    if (s.trimmed().isEmpty())
        return std::nullopt;
    const QLocale locale = QLocale::system();
    for (const auto format : {QLocale::ShortFormat, QLocale::LongFormat}) {
        const QDateTime dateTime = locale.toDateTime(s, format);
        if (dateTime.isValid())
            return dateTime;
        const QDate date = locale.toDate(s, format);
        if (date.isValid())
            return date.startOfDay();
    }
    const QDateTime iso = QDateTime::fromString(s, Qt::ISODate);
    if (iso.isValid())
        return iso;
    for (const auto format : {QLocale::ShortFormat, QLocale::LongFormat}) {
        const QTime time = locale.toTime(s, format);
        if (time.isValid())
            return QDateTime(QDate(1899, 12, 30), time);
    }
    return std::nullopt;
}

template <typename T> int ThreeWay(const T& a, const T& b) {
    if (a < b)
        return -1;
    if (b < a)
        return 1;
    return 0;
}

int CompareCodeUnits(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ua = a[i].unicode();
        const char16_t ub = b[i].unicode();
        if (ua != ub)
            return ua < ub ? -1 : 1;
    }
    return ThreeWay(a.size(), b.size());
}

} // namespace

namespace ReportSort {

int CompareTexts(const QString& a, const QString& b) {
    if (!a.isEmpty() && !b.isEmpty()) {
        const auto hexA = ParseHex(a);
        const auto hexB = hexA ? ParseHex(b) : std::nullopt;
        if (hexA && hexB)
            return ThreeWay(*hexA, *hexB);
        const auto decimalA = ParseDecimal(a);
        const auto decimalB = decimalA ? ParseDecimal(b) : std::nullopt;
        if (decimalA && decimalB)
            return ThreeWay(*decimalA, *decimalB);
    }
    const auto dateA = ParseDate(a);
    const auto dateB = dateA ? ParseDate(b) : std::nullopt;
    if (dateA && dateB)
        return ThreeWay(*dateA, *dateB);
    return CompareCodeUnits(a, b);
}

void QuickSort(QList<int>& entries, int lo, int hi, bool ascending, const RowComparison& compare) {
    while (lo < hi) {
        const int pivot = entries[(lo + hi) / 2];
        int i = lo;
        int j = hi;
        do {
            // The bounds only matter for a comparison that contradicts itself;
            // with a consistent one the pivot stops both scans.
            if (ascending) {
                while (i < hi && compare(entries[i], pivot) < 0)
                    ++i;
                while (j > lo && compare(entries[j], pivot) > 0)
                    --j;
            } else {
                while (i < hi && compare(entries[i], pivot) > 0)
                    ++i;
                while (j > lo && compare(entries[j], pivot) < 0)
                    --j;
            }
            if (j < i)
                break;
            if (j > i)
                std::swap(entries[i], entries[j]);
            ++i;
            --j;
        } while (i <= j);
        if (lo < j)
            QuickSort(entries, lo, j, ascending, compare);
        lo = i;
    }
}

QList<int> SortedRows(int first, int last, bool ascending, const RowComparison& compare) {
    QList<int> entries;
    for (int row = first; row <= last; ++row)
        entries.append(row);
    if (!entries.isEmpty())
        QuickSort(entries, 0, static_cast<int>(entries.size()) - 1, ascending, compare);
    return entries;
}

} // namespace ReportSort
