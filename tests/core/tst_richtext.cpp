#include "text/RichText.h"

#include <QTest>

class TestRichText : public QObject {
    Q_OBJECT
private slots:
    void appendMergesEqualFormats() {
        RichText t;
        CharFormat bold;
        bold.bold = true;
        t.append(QStringLiteral("ab"), bold);
        t.append(QStringLiteral("c"), bold);
        t.append(QStringLiteral("d"), CharFormat{});
        QCOMPARE(t.text(), QStringLiteral("abcd"));
        QCOMPARE(t.runs().size(), size_t(2));
        QCOMPARE(t.runs()[0].length, 3);
        QVERIFY(t.formatAt(2).bold);
        QVERIFY(!t.formatAt(3).bold);
    }

    void applyFormatSplitsAndMergesRuns() {
        RichText t;
        t.append(QStringLiteral("abcdef"), CharFormat{});
        t.applyFormat(2, 4, [](CharFormat& f) { f.italic = true; });
        QCOMPARE(t.runs().size(), size_t(3));
        QVERIFY(!t.formatAt(1).italic);
        QVERIFY(t.formatAt(2).italic);
        QVERIFY(t.formatAt(3).italic);
        QVERIFY(!t.formatAt(4).italic);
        t.applyFormat(0, 6, [](CharFormat& f) { f.italic = false; });
        QCOMPARE(t.runs().size(), size_t(1));
        // Out-of-range ends are clamped, empty ranges change nothing.
        t.applyFormat(-5, 100, [](CharFormat& f) { f.sizeTwips = 400; });
        QCOMPARE(t.formatAt(5).sizeTwips, 400);
        t.applyFormat(3, 3, [](CharFormat& f) { f.bold = true; });
        QVERIFY(!t.formatAt(3).bold);
    }

    // The characters the editor keeps as line or paragraph ends become the
    // '\n' it reports, each in its own format; other characters stay.
    void lineBreaksUnifiedAsTheEditorReportsThem() {
        CharFormat bold;
        bold.bold = true;
        RichText t;
        t.append(QString::fromUtf16(u"a\rb\u2028c"), CharFormat{});
        t.append(QString::fromUtf16(u"\u2029d\uFDD0e\uFDD1f\r\n"), bold);
        t.append(QString::fromUtf16(u"g\u000Bh\u00A0i\uFFFC\t"), CharFormat{});
        const std::vector<RichText::Run> runs = t.runs();
        t.unifyLineBreaks();
        QCOMPARE(t.text(), QString::fromUtf16(u"a\nb\nc\nd\ne\nf\n\ng\u000Bh\u00A0i\uFFFC\t"));
        QVERIFY(t.runs() == runs);
    }

    void applyFormatToManyRangesMatchesOneByOne_data() {
        QTest::addColumn<QList<int>>("bounds"); // cpMin, cpMax pairs
        QTest::newRow("inside one run") << QList<int>{1, 2, 3, 4};
        QTest::newRow("across run borders") << QList<int>{0, 5, 7, 12};
        QTest::newRow("adjacent ranges") << QList<int>{2, 4, 4, 6, 6, 9};
        QTest::newRow("empty and clamped") << QList<int>{3, 3, 10, 40};
        QTest::newRow("whole text") << QList<int>{0, 12};
    }

    void applyFormatToManyRangesMatchesOneByOne() {
        QFETCH(QList<int>, bounds);
        RichText text;
        CharFormat bold;
        bold.bold = true;
        CharFormat italic;
        italic.italic = true;
        text.append(QStringLiteral("abc"), bold);
        text.append(QStringLiteral("def"), CharFormat{});
        text.append(QStringLiteral("ghi"), italic);
        text.append(QStringLiteral("jkl"), bold);
        std::vector<CharRange> ranges;
        for (qsizetype i = 0; i + 1 < bounds.size(); i += 2)
            ranges.push_back({bounds[i], bounds[i + 1]});
        const auto notBold = [](CharFormat& f) { f.bold = false; };
        RichText expected = text;
        for (const CharRange& r : ranges)
            expected.applyFormat(r.cpMin, r.cpMax, notBold);
        text.applyFormat(ranges, notBold);
        QCOMPARE(text.runs(), expected.runs());
    }
};

QTEST_GUILESS_MAIN(TestRichText)
#include "tst_richtext.moc"
