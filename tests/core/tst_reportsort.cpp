/*
 * Checks two things about ReportSort: how a pair of cell texts compares, and in what order a range
 * of rows comes out. Tables of inputs and expected results feed the checks, and SortTexts joins
 * both halves by letting the text comparison drive the row sort. The later checks pass in
 * comparisons of their own, so ties, partial ranges and contradictory answers are examined apart
 * from the text rules. Date texts are built from the system locale at run time, so their spelling
 * differs between machines while the expected order does not.
 */
#include "controls/ReportSort.h"

#include "GermanLocale.h"

#include <QDate>
#include <QLocale>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

namespace {

QString ShortDate(int year, int month, int day) {
    return QLocale::system().toString(QDate(year, month, day), QLocale::ShortFormat);
}

QString LongDate(int year, int month, int day) {
    return QLocale::system().toString(QDate(year, month, day), QLocale::LongFormat);
}

// Sorts the given cell texts as the list does and returns them in their new order.
QStringList SortTexts(const QStringList& texts, bool ascending) {
    // Both bounds are inclusive, so an empty list asks for rows 0 to -1, which is an empty range.
    // The callback gets row numbers, not texts, and the result lists row numbers in their new
    // order: for "b", "a" ascending it is 1, 0.
    const QList<int> order =
        ReportSort::SortedRows(0, static_cast<int>(texts.size()) - 1, ascending, [&](int a, int b) {
            return ReportSort::CompareTexts(texts[a], texts[b]);
        });
    QStringList sorted;
    for (const int row : order)
        sorted.append(texts[row]);
    return sorted;
}

} // namespace

// Qt Test runs each private slot as a test and first calls the slot of the same name ending in
// _data, if there is one. Renaming one of a pair without the other leaves QFETCH without its
// columns.
class TestReportSort : public QObject {
    Q_OBJECT
private slots:
    void compareTexts_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");

        // Numbers made of decimal digits order by value: 10 after 9.
        QTest::newRow("index 9 < 10") << "9"
                                      << "10" << -1;
        QTest::newRow("index 10 > 2") << "10"
                                      << "2" << 1;
        QTest::newRow("index equal") << "7"
                                     << "7" << 0;
        // Different texts can compare as 0, so the sort has to treat such rows as ties.
        QTest::newRow("leading zero") << "007"
                                      << "7" << 0;
        // With the blank skipped this is 12 against 9. As text, the blank would come before "9"
        // and give -1.
        QTest::newRow("leading blank") << " 12"
                                       << "9" << 1;

        // Hexadecimal digits only: compared as hexadecimal numbers.
        QTest::newRow("hex Add < Cafe") << "Add"
                                        << "Cafe" << -1;
        // As numbers, 0xCAFE is greater than 0xADD. By code units "C" (0x43) comes before "a"
        // (0x61), which would give -1.
        QTest::newRow("hex Cafe > add, not by code units") << "Cafe"
                                                           << "add" << 1;
        QTest::newRow("hex FF < 100") << "FF"
                                      << "100" << -1;
        QTest::newRow("hex with 0x prefix") << "0x10"
                                            << "0xF" << 1;
        // The first value is 2^32, one more than 32 bits hold, so it is clamped to FFFFFFFF and
        // the two tie.
        QTest::newRow("hex too large saturates") << "100000000"
                                                 << "FFFFFFFF" << 0;
        QTest::newRow("hex minus wraps in 32 bits") << "-2"
                                                    << "FFFFFFFE" << 0;
        // Read as hexadecimal this is 483 against 2457. Read with an exponent it would be 1000
        // against 999, and the result would flip.
        QTest::newRow("hex 1e3 is no exponent") << "1e3"
                                                << "999" << -1;
        // Taken as zero, "0x" would tie with "0". As text it is the longer one and comes after its
        // own prefix.
        QTest::newRow("0x without digits is text") << "0x"
                                                   << "0" << 1;

        // Decimal numbers, with an optional final percent sign.
        QTest::newRow("speed 0.50 < 1.00") << "0.50"
                                           << "1.00" << -1;
        QTest::newRow("speed 1.25 > 1.00") << "1.25"
                                           << "1.00" << 1;
        QTest::newRow("speed 4.00 < 10.5") << "4.00"
                                           << "10.5" << -1;
        QTest::newRow("decimal equal values") << "1.0"
                                              << "1.00" << 0;
        QTest::newRow("decimal negative") << "-0.5"
                                          << "0.25" << -1;
        QTest::newRow("decimal against integer") << "9.5"
                                                 << "10" << -1;
        QTest::newRow("percent 7.5% < 10%") << "7.5%"
                                            << "10%" << -1;
        QTest::newRow("percent 50% < 100%") << "50%"
                                            << "100%" << -1;
        QTest::newRow("percent equals plain") << "50%"
                                              << "50.0" << 0;
        // The texts decide here, "5" against "1", so 50 comes after 100. The same happens with two
        // percent signs below.
        QTest::newRow("blank before percent is text") << "50 %"
                                                      << "100 %" << 1;
        QTest::newRow("two percent signs are text") << "5%%"
                                                    << "10%%" << 1;
        // As text, "%" (0x25) comes before "-" (0x2D). Counted as zero it would be greater than
        // -0.5.
        QTest::newRow("percent alone is no number") << "%"
                                                    << "-0.5" << -1;
        // The comma (0x2C) comes before the point (0x2E). Read as 1.5, the left side would be the
        // greater one.
        QTest::newRow("comma is no decimal point") << "1,5"
                                                   << "1.25" << -1;

        // Dates of the system locale and ISO dates order by time, not by text.
        QTest::newRow("short dates") << ShortDate(2024, 3, 5) << ShortDate(2024, 11, 1) << -1;
        QTest::newRow("short dates across years")
            << ShortDate(2023, 12, 31) << ShortDate(2024, 1, 1) << -1;
        // Both days are Tuesdays, so a weekday name at the start cannot decide the order.
        QTest::newRow("long dates") << LongDate(2024, 3, 5) << LongDate(2024, 1, 9) << 1;
        QTest::newRow("iso against short") << "2024-12-01" << ShortDate(2024, 3, 5) << 1;
        QTest::newRow("iso date and time") << "2024-03-05T10:00:00"
                                           << "2024-03-05T09:30:00" << 1;
        // A short format may show only two digits of the year. This tie requires that the text is
        // still read as 2024.
        QTest::newRow("same day") << ShortDate(2024, 3, 5) << "2024-03-05" << 0;
        QTest::newRow("date against text") << ShortDate(2024, 3, 5) << "Mars" << -1;

        // Everything else by UTF-16 code units, without case folding or locale.
        QTest::newRow("capital B before small a") << "Bär"
                                                  << "apfel" << -1;
        QTest::newRow("capital Z before umlaut") << "Zebra"
                                                 << "Äpfel" << -1;
        QTest::newRow("no case folding") << "Echo"
                                         << "echo" << -1;
        QTest::newRow("prefix is smaller") << "echo"
                                           << "echoes" << -1;
        QTest::newRow("equal texts") << "shimmer"
                                     << "shimmer" << 0;
        // A character beyond U+FFFF is stored as surrogates from the range D800 to DFFF. These are
        // below FFFD, although the code point itself is above it.
        QTest::newRow("surrogates by code unit")
            << QString::fromUtf8("\xF0\x9F\x98\x80") << QString(QChar(0xFFFD)) << -1;
        QTest::newRow("number against text") << "12"
                                             << "Kapitel" << -1;

        // Empty texts are never numbers.
        QTest::newRow("empty before number") << ""
                                             << "5" << -1;
        QTest::newRow("number after empty") << "5"
                                            << "" << 1;
        QTest::newRow("both empty") << ""
                                    << "" << 0;
    }

    void compareTexts() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        // The match is exact, so the comparison must return -1, 0 or 1 and not just a value of the
        // right sign.
        QCOMPARE(ReportSort::CompareTexts(a, b), expected);
        // Swapping the arguments must flip the sign. This also covers the opposite direction of
        // every row in the table.
        QCOMPARE(ReportSort::CompareTexts(b, a), -expected);
    }

    void decimalPointIgnoresLocale() {
        // Even under a locale whose decimal point is a comma.
        int result = 0;
        int commaResult = 0;
        {
            // The object lives until the end of this block, so the results are carried out in
            // variables and checked after its destructor has run. QSKIP leaves the function and
            // destroys it as well.
            const GermanLocale german;
            if (!german.isActive())
                QSKIP("no German C locale installed, and none could be built with localedef");
            // Text order and number order differ for these.
            result = ReportSort::CompareTexts("10.5", "9.25");
            // As text, "2" comes after "1" and gives 1. If the comma counted as a decimal point,
            // 2.5 against 10 would give -1.
            commaResult = ReportSort::CompareTexts("2,5", "10");
        }
        QCOMPARE(result, 1);
        QCOMPARE(commaResult, 1); // "2,5" is text, not 2.5
    }

    void sortOrders_data() {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("expected");

        const QStringList index = {"3", "10", "1", "7", "9", "2", "5", "8", "4", "6"};
        QTest::newRow("index ascending")
            << index << true << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
        QTest::newRow("index descending")
            << index << false << QStringList{"10", "9", "8", "7", "6", "5", "4", "3", "2", "1"};
        QTest::newRow("speed ascending") << QStringList{"1.25", "0.50", "4.00", "1.00"} << true
                                         << QStringList{"0.50", "1.00", "1.25", "4.00"};
        // The first letters decide by code unit: B is 0x42, Z 0x5A, a 0x61 and Ä 0xC4.
        QTest::newRow("titles ascending") << QStringList{"apfel", "Äpfel", "Zebra", "Bär"} << true
                                          << QStringList{"Bär", "Zebra", "apfel", "Äpfel"};
        QTest::newRow("titles descending") << QStringList{"apfel", "Äpfel", "Zebra", "Bär"} << false
                                           << QStringList{"Äpfel", "apfel", "Zebra", "Bär"};
        QTest::newRow("single row") << QStringList{"x"} << true << QStringList{"x"};
    }

    void sortOrders() {
        QFETCH(QStringList, texts);
        QFETCH(bool, ascending);
        QFETCH(QStringList, expected);
        QCOMPARE(SortTexts(texts, ascending), expected);
    }

    // Rows that all tie come out last to first in both directions. A stable sort would give 0, 1,
    // 2, and so would building the descending order by reversing the ascending one, so either
    // change fails here.
    void equalRowsComeOutReversed_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("two ascending") << 2 << true << QList<int>{1, 0};
        QTest::newRow("three ascending") << 3 << true << QList<int>{2, 1, 0};
        QTest::newRow("three descending") << 3 << false << QList<int>{2, 1, 0};
    }

    void equalRowsComeOutReversed() {
        QFETCH(int, count);
        QFETCH(bool, ascending);
        QFETCH(QList<int>, expected);
        const auto equal = [](int, int) { return 0; };
        QCOMPARE(ReportSort::SortedRows(0, count - 1, ascending, equal), expected);
    }

    void sortsOnlyTheGivenRange() {
        // Rows 2..4 of a larger list, by their values.
        const QList<int> values = {9, 9, 30, 10, 20, 0};
        const auto byValue = [&](int a, int b) {
            return values[a] < values[b] ? -1 : (values[b] < values[a] ? 1 : 0);
        };
        // The results are row numbers of the whole list, not offsets into the range: 10 is in row
        // 3, 20 in row 4 and 30 in row 2.
        QCOMPARE(ReportSort::SortedRows(2, 4, true, byValue), (QList<int>{3, 4, 2}));
        QCOMPARE(ReportSort::SortedRows(2, 4, false, byValue), (QList<int>{2, 4, 3}));
        // A last row just before the first means an empty range and gives an empty list.
        QVERIFY(ReportSort::SortedRows(3, 2, true, byValue).isEmpty());
    }

    void erraticComparisonStaysInRange() {
        // A comparison that contradicts itself must still give every row once.
        QRandomGenerator random(42);
        // Gives -1, 0 or 1 whatever the rows are, so even the same pair may get different answers.
        // Handing such a comparison to std::sort would be undefined behaviour, so SortedRows must
        // not rely on consistent answers to stay within its bounds.
        const auto erratic = [&](int, int) { return random.bounded(3) - 1; };
        for (int round = 0; round < 200; ++round) {
            // Counts run from 1 to 17 and start again. As 17 is odd, a count that returns meets
            // the other sort direction.
            const int count = 1 + round % 17;
            QList<int> order = ReportSort::SortedRows(0, count - 1, round % 2 == 0, erratic);
            // The order itself cannot be predicted, so it is sorted by row number and compared
            // with 0 to count - 1. A lost, doubled or foreign row would make the lists differ.
            std::sort(order.begin(), order.end());
            QList<int> all;
            for (int row = 0; row < count; ++row)
                all.append(row);
            QCOMPARE(order, all);
        }
    }
};

// The generated main creates no application object. The moc output is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_APPLESS_MAIN(TestReportSort)
#include "tst_reportsort.moc"
