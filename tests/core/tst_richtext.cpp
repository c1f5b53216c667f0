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
};

QTEST_GUILESS_MAIN(TestRichText)
#include "tst_richtext.moc"
