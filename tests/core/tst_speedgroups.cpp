#include "files/RtfReader.h"
#include "files/RtfWriter.h"
#include "files/SpeedGroups.h"

#include "GermanLocale.h"
#include "TestPaths.h"

#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

using Speeds = std::vector<double>;
Q_DECLARE_METATYPE(Speeds)

namespace QTest {
template <> char* toString(const Speeds& speeds) {
    QByteArray s = "{";
    for (double v : speeds)
        s += (s.size() > 1 ? ", " : "") + QByteArray::number(v, 'g', 17);
    return qstrdup(s + "}");
}
} // namespace QTest

namespace {

// The bytes of a string literal, zero bytes included.
template <std::size_t N> QByteArray bytes(const char (&s)[N]) {
    return QByteArray(s, qsizetype(N - 1));
}

Speeds applied(const QByteArray& file, Speeds speeds) {
    SpeedGroups::apply(file, speeds);
    return speeds;
}

} // namespace

class TestSpeedGroups : public QObject {
    Q_OBJECT
private slots:
    // ---------------------------------------------------------------- writing

    void write() {
        QCOMPARE(SpeedGroups::write({}), QByteArray());
        QCOMPARE(SpeedGroups::write({1.0, 1.25, 0.75}),
                 QByteArray("{\\speed0=1.000000;}{\\speed1=1.250000;}{\\speed2=0.750000;}"));
        QCOMPARE(SpeedGroups::write({-1.5, 12345.678, 0.0000004, 0.0000006, 4.0}),
                 QByteArray("{\\speed0=-1.500000;}{\\speed1=12345.678000;}{\\speed2=0.000000;}"
                            "{\\speed3=0.000001;}{\\speed4=4.000000;}"));
        const QByteArray many = SpeedGroups::write(Speeds(12, 2.0));
        QVERIFY(many.endsWith("{\\speed10=2.000000;}{\\speed11=2.000000;}"));
    }

    void writeMatchesPrintfInTheCLocale() {
        QRandomGenerator rng(99);
        for (int i = 0; i < 20000; ++i) {
            double v = rng.generateDouble() * std::pow(10.0, int(rng.bounded(-8, 12)));
            if (rng.bounded(4) == 0)
                v = -v;
            char expected[400];
            std::snprintf(expected, sizeof expected, "{\\speed0=%.6f;}", v);
            QCOMPARE(SpeedGroups::write({v}), QByteArray(expected));
        }
        char big[400];
        std::snprintf(big, sizeof big, "{\\speed0=%.6f;}", std::numeric_limits<double>::max());
        QCOMPARE(SpeedGroups::write({std::numeric_limits<double>::max()}), QByteArray(big));
    }

    void decimalPointWhateverTheLocale() {
        GermanLocale german;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QByteArray groups = SpeedGroups::write({1.25, 0.5});
        Speeds speeds(2, 1.0);
        SpeedGroups::apply("{\\speed0=1.75;}{\\speed1=2,5;}", speeds);
        QLocale::setDefault(QLocale::c());
        if (!german.isActive())
            QSKIP("no German C locale installed, and none could be built with localedef");
        QCOMPARE(groups, QByteArray("{\\speed0=1.250000;}{\\speed1=0.500000;}"));
        QCOMPARE(speeds, Speeds({1.75, 2.0}));
    }

    // ---------------------------------------------------------------- reading

    void apply_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Speeds>("before");
        QTest::addColumn<Speeds>("after");

        const Speeds three{1.5, 1.5, 1.5};
        QTest::newRow("no groups") << QByteArray("{\\rtf1 abc}") << three << three;
        QTest::newRow("empty file") << QByteArray() << three << three;
        QTest::newRow("three groups")
            << QByteArray("{\\rtf1 x}{\\speed0=1.000000;}{\\speed1=1.250000;}{\\speed2=0.750000;}")
            << three << Speeds{1.0, 1.25, 0.75};
        QTest::newRow("index 7 of 3 ignored") << QByteArray("{\\speed7=2.0;}") << three << three;
        QTest::newRow("index 3 of 3 ignored") << QByteArray("{\\speed3=2.0;}") << three << three;
        QTest::newRow("value 0") << QByteArray("{\\speed1=0;}") << three << Speeds{1.5, 1.0, 1.5};
        QTest::newRow("value -2") << QByteArray("{\\speed1=-2;}") << three << Speeds{1.5, 1.0, 1.5};
        QTest::newRow("value abc")
            << QByteArray("{\\speed1=abc;}") << three << Speeds{1.5, 1.0, 1.5};
        QTest::newRow("value empty")
            << QByteArray("{\\speed1=;}") << three << Speeds{1.5, 1.0, 1.5};
        QTest::newRow("value nan")
            << QByteArray("{\\speed1=nan;}") << three << Speeds{1.5, 1.0, 1.5};
        QTest::newRow("no digits") << QByteArray("{\\speed=3;}") << three << Speeds{3.0, 1.5, 1.5};
        QTest::newRow("no equals sign")
            << QByteArray("{\\speed2;}") << three << Speeds{1.5, 1.5, 2.0};
        QTest::newRow("empty inside") << QByteArray("{\\speed;}") << three << Speeds{1.0, 1.5, 1.5};
        QTest::newRow("later wins")
            << QByteArray("{\\speed0=2.0;}{\\speed0=0.5;}") << three << Speeds{0.5, 1.5, 1.5};
        QTest::newRow("zero bytes anywhere") << bytes("{\\rtf1 x}\0{\\spe\0ed1=2.\0"
                                                      "5;\0}\0")
                                             << three << Speeds{1.5, 2.5, 1.5};
        QTest::newRow("zero byte splits nothing")
            << bytes("\0{\\speed2=0.25;}\0") << three << Speeds{1.5, 1.5, 0.25};
        QTest::newRow("without ;} the scan ends")
            << QByteArray("{\\speed0=2.0;}{\\speed1=3.0") << three << Speeds{2.0, 1.5, 1.5};
        QTest::newRow("a later ;} swallows")
            << QByteArray("{\\speed0=2.0}{\\speed1=3.0;}") << three << Speeds{2.0, 1.5, 1.5};
        QTest::newRow("value after the first =")
            << QByteArray("{\\speed1=2=3;}") << three << Speeds{1.5, 2.0, 1.5};
        QTest::newRow("digits then junk")
            << QByteArray("{\\speed1x=2;}") << three << Speeds{1.5, 2.0, 1.5};
        QTest::newRow("leading zeros")
            << QByteArray("{\\speed002=4;}") << three << Speeds{1.5, 1.5, 4.0};
        QTest::newRow("minus is no digit")
            << QByteArray("{\\speed-1=2;}") << three << Speeds{2.0, 1.5, 1.5};
        QTest::newRow("index saturates")
            << QByteArray("{\\speed99999999999999999999=2;}") << three << three;
        QTest::newRow("index INT_MAX") << QByteArray("{\\speed2147483647=2;}") << three << three;
        QTest::newRow("index wraps not") << QByteArray("{\\speed4294967297=2;}") << three << three;
        QTest::newRow("strtod prefix")
            << QByteArray("{\\speed0= \t+1.5e1xyz;}{\\speed1=.5;}{\\speed2=0x10;}") << three
            << Speeds{15.0, 0.5, 16.0};
        QTest::newRow("comma is no decimal separator")
            << QByteArray("{\\speed1=2,5;}") << three << Speeds{1.5, 2.0, 1.5};
        QTest::newRow("beyond the slider")
            << QByteArray("{\\speed0=7.25;}{\\speed1=0.001;}") << three << Speeds{7.25, 0.001, 1.5};
        QTest::newRow("an infinite speed is no speed")
            << QByteArray("{\\speed0=1e999;}{\\speed1=inf;}") << three << Speeds{1.0, 1.0, 1.5};
        QTest::newRow("no sections") << QByteArray("{\\speed0=2.0;}") << Speeds{} << Speeds{};
        QTest::newRow("groups inside the rtf part count")
            << QByteArray("{\\rtf1 {\\speed1=3.0;}}") << three << Speeds{1.5, 3.0, 1.5};
        QTest::newRow("8-bit bytes") << QByteArray("\xe4{\\speed1=\xa0"
                                                   "2;}\xff{\\speed2=3\xb2;}")
                                     << three << Speeds{1.5, 1.0, 3.0};
        QTest::newRow("{\\speed at the very end") << QByteArray("{\\speed") << three << three;
        QTest::newRow(";} only") << QByteArray(";}{\\speed;") << three << three;
    }

    void apply() {
        QFETCH(QByteArray, file);
        QFETCH(Speeds, before);
        QFETCH(Speeds, after);
        QCOMPARE(applied(file, before), after);
    }

    void documentRoundTrip() {
        // A saved document: RTF part, then one group per section.
        RichText text;
        CharFormat bold;
        bold.bold = true;
        for (int i = 0; i < 5; ++i) {
            text.append(QStringLiteral("Abschnitt %1\n").arg(i + 1), bold);
            text.append(QStringLiteral("Text\n"), CharFormat{});
        }
        const Speeds speeds{1.0, 0.5, 1.75, 2.333333, 0.123456789};
        const QByteArray file = RtfWriter::write(text) + SpeedGroups::write(speeds);
        QVERIFY(RtfReader::read(file) == text);
        const Speeds back = applied(file, Speeds(5, 1.0));
        for (std::size_t i = 0; i < speeds.size(); ++i)
            QCOMPARE(back[i], std::round(speeds[i] * 1e6) / 1e6);
    }

    void savedFixture() {
        QFile f(testDataPath(QStringLiteral("rtf/saved_with_speeds.rtf")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray file = f.readAll();
        // Two sections; the group with index 9 inside the RTF part is ignored.
        QCOMPARE(applied(file, Speeds(2, 1.0)), Speeds({1.25, 0.75}));
    }

    void largeInputIsLinear() {
        // Many groups and a long stretch without any: one pass.
        QByteArray file(4'000'000, 'x');
        for (int i = 0; i < 100000; ++i)
            file +=
                "{\\speed" + QByteArray::number(i % 3) + "=" + QByteArray::number(i % 7 + 1) + ";}";
        file += "{\\speed0" + QByteArray(1'000'000, '0') + "=9;}";
        const Speeds s = applied(file, Speeds(3, 1.0));
        QCOMPARE(s[0], 9.0);
    }
};

QTEST_GUILESS_MAIN(TestSpeedGroups)
#include "tst_speedgroups.moc"
