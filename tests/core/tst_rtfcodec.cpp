#include "files/RtfReader.h"
#include "files/RtfWriter.h"

#include "TestPaths.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <cstring>
#include <initializer_list>

Q_DECLARE_METATYPE(RichText)

namespace {

// One run of an expected text: flags "B", "I", "BI" or "" and the size in twips.
struct Piece {
    const char* flags;
    int sizeTwips;
    QString text;
};

RichText make(std::initializer_list<Piece> pieces) {
    RichText t;
    for (const Piece& p : pieces) {
        CharFormat f;
        f.bold = std::strchr(p.flags, 'B') != nullptr;
        f.italic = std::strchr(p.flags, 'I') != nullptr;
        f.sizeTwips = p.sizeTwips;
        t.append(p.text, f);
    }
    return t;
}

// A readable form of a formatted text for comparisons that fail legibly.
QString dump(const RichText& t) {
    QString out;
    int pos = 0;
    for (const RichText::Run& run : t.runs()) {
        out += QStringLiteral("[%1%2 %3] \"")
                   .arg(run.format.bold ? u'B' : u'-')
                   .arg(run.format.italic ? u'I' : u'-')
                   .arg(run.format.sizeTwips);
        for (QChar c : t.text().mid(pos, run.length)) {
            if (c == u'\n')
                out += QStringLiteral("\\n");
            else if (c == u'\t')
                out += QStringLiteral("\\t");
            else if (c.unicode() < 0x20 || c.unicode() >= 0x7F)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
            else
                out += c;
        }
        out += QStringLiteral("\"\n");
        pos += run.length;
    }
    return out;
}

QByteArray fixture(const char* name) {
    QFile f(testDataPath(QStringLiteral("rtf/") + QLatin1String(name)));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return f.readAll();
}

RichText readOrFail(const QByteArray& rtf) {
    const std::optional<RichText> r = RtfReader::read(rtf);
    if (!r)
        qFatal("not read as RTF: %s", rtf.left(60).constData());
    return *r;
}

RichText readString(const char* rtf) {
    return readOrFail(QByteArray(rtf));
}

CharFormat fmt(bool bold, bool italic, int size = CharFormat::kDefaultSizeTwips) {
    CharFormat f;
    f.bold = bold;
    f.italic = italic;
    f.sizeTwips = size;
    return f;
}

// A random document: every kind of character the writer treats specially,
// random formats, sizes the writer keeps exactly.
RichText randomDocument(QRandomGenerator& rng) {
    static const QString pool =
        QStringLiteral("abcxyzABCXYZ 0123456789 .,;:!?-_'\"\\{}\t\n\n\n"
                       "äöüÄÖÜß€„“”‚‘’–—…•™ŠšŽžŸœŒ ĄąĆćŁłŃńŚśŹźŻż Привет 日本語 αβγ");
    RichText t;
    const int runs = int(rng.bounded(1, 40));
    for (int r = 0; r < runs; ++r) {
        const CharFormat f =
            fmt(rng.bounded(3) == 0, rng.bounded(4) == 0, 10 * int(rng.bounded(1, 3277)));
        QString s;
        const int len = int(rng.bounded(0, 30));
        for (int i = 0; i < len; ++i) {
            const quint32 kind = rng.bounded(20);
            if (kind == 0)
                s += QChar(char16_t(rng.bounded(0, 0x10000))); // any code unit, lone surrogates too
            else if (kind == 1)
                s += QString::fromUcs4(U"\U0001F600\U0001F3B5"); // surrogate pairs
            else
                s += pool.at(int(rng.bounded(int(pool.size()))));
        }
        t.append(s, f);
    }
    return t;
}

} // namespace

class TestRtfCodec : public QObject {
    Q_OBJECT
private slots:
    // ---------------------------------------------------------------- round trips

    void roundTrip_data() {
        QTest::addColumn<RichText>("text");
        QTest::newRow("empty") << RichText{};
        QTest::newRow("plain") << make({{"", 240, QStringLiteral("Hallo Welt")}});
        QTest::newRow("only a paragraph mark") << make({{"", 240, QStringLiteral("\n")}});
        QTest::newRow("empty paragraphs") << make({{"", 240, QStringLiteral("\n\n\n")}});
        QTest::newRow("bold paragraph mark")
            << make({{"B", 240, QStringLiteral("Titel\n")}, {"", 240, QStringLiteral("Text\n")}});
        QTest::newRow("bold mark between bold lines")
            << make({{"B", 240, QStringLiteral("Eins\nZwei")}, {"", 240, QStringLiteral("\n")}});
        QTest::newRow("section") << make({{"B", 280, QStringLiteral("Kapitel 1\n")},
                                          {"I", 240, QStringLiteral("nova")},
                                          {"", 240, QStringLiteral(" Es war einmal.\n")}});
        QTest::newRow("bold italic") << make({{"BI", 240, QStringLiteral("beides")},
                                              {"I", 240, QStringLiteral("kursiv")},
                                              {"B", 240, QStringLiteral("fett")}});
        QTest::newRow("sizes") << make({{"", 10, QStringLiteral("winzig")},
                                        {"", 200, QStringLiteral("klein")},
                                        {"", 32760, QStringLiteral("riesig")},
                                        {"", 250, QStringLiteral("halb")}});
        QTest::newRow("size change on a paragraph mark") << make({{"", 240, QStringLiteral("a")},
                                                                  {"", 480, QStringLiteral("\n")},
                                                                  {"", 240, QStringLiteral("b")}});
        QTest::newRow("escapes") << make(
            {{"", 240, QStringLiteral("{Klammern} \\back\\slash\\ {}")}});
        QTest::newRow("tabs") << make({{"", 240, QStringLiteral("\ta\t\tb\t")}});
        QTest::newRow("text after control words") << make({{"B", 240, QStringLiteral("1")},
                                                           {"", 240, QStringLiteral(" 2")},
                                                           {"I", 240, QStringLiteral("-3")},
                                                           {"", 240, QStringLiteral("\n 4\n5")}});
        QTest::newRow("umlauts") << make(
            {{"", 240, QStringLiteral("Grüße aus Köln, Ärger, Öl, Übel, ß")}});
        QTest::newRow("cp1252 specials")
            << make({{"", 240, QStringLiteral("€ ‚ƒ„…†‡ˆ‰Š‹Œ Ž ‘’“”•–—˜™š›œ žŸ")}});
        QTest::newRow("outside cp1252")
            << make({{"", 240, QStringLiteral("Łódź Привет 日本語 αβγ №")}});
        QTest::newRow("surrogate pairs")
            << make({{"I", 240, QString::fromUcs4(U"\U0001F600 \U0001D11E")}});
        QTest::newRow("lone surrogates")
            << make({{"", 240, QString(QChar(char16_t(0xD800))) + u'x' + QChar(char16_t(0xDFFF))}});
        QTest::newRow("control characters") << make(
            {{"", 240,
              QString(QChar(u'\0')) + QStringLiteral("\x01\r\x1f\x7f") + QChar(char16_t(0x81)) +
                  QChar(char16_t(0x9D)) + QChar(char16_t(0xFFFF)) + QChar(char16_t(0xFEFF))}});
        QTest::newRow("paragraph at start and end")
            << make({{"", 240, QStringLiteral("\n")}, {"B", 240, QStringLiteral("T\n")}});
        QTest::newRow("question marks after unicode") << make(
            {{"", 240, QStringLiteral("Ł?") + QChar(char16_t(0x4E00)) + QStringLiteral("??")}});
        QTest::newRow("spaces") << make({{"B", 240, QStringLiteral("  ")},
                                         {"", 240, QStringLiteral("  x  ")},
                                         {"I", 240, QStringLiteral(" ")}});

        QRandomGenerator rng(20240305);
        for (int i = 0; i < 300; ++i)
            QTest::newRow(qPrintable(QStringLiteral("random %1").arg(i))) << randomDocument(rng);
    }

    void roundTrip() {
        QFETCH(RichText, text);
        const QByteArray rtf = RtfWriter::write(text);
        const std::optional<RichText> back = RtfReader::read(rtf);
        QVERIFY(back.has_value());
        QCOMPARE(dump(*back), dump(text));
        QVERIFY(*back == text);
        // Writing what was read gives the same bytes again.
        QCOMPARE(RtfWriter::write(*back), rtf);
    }

    void roundTripEveryCodeUnit() {
        QString all;
        for (int c = 0; c < 0x10000; ++c)
            all += QChar(char16_t(c));
        RichText t;
        t.append(all.left(30000), fmt(false, false));
        t.append(all.mid(30000), fmt(true, true, 300));
        const std::optional<RichText> back = RtfReader::read(RtfWriter::write(t));
        QVERIFY(back.has_value());
        QVERIFY(back->text() == t.text());
        QVERIFY(*back == t);
    }

    void roundTripWithSpeedGroupsBehind() {
        const RichText t = make({{"B", 240, QStringLiteral("Titel\n")},
                                 {"I", 240, QStringLiteral("onyx")},
                                 {"", 240, QStringLiteral(" Text\n")}});
        const QByteArray file = RtfWriter::write(t) + "{\\speed0=1.250000;}";
        const std::optional<RichText> back = RtfReader::read(file);
        QVERIFY(back.has_value());
        QVERIFY(*back == t);
    }

    // ---------------------------------------------------------------- writer

    void writerOutput() {
        const RichText t = make({{"B", 240, QStringLiteral("Titel\n")},
                                 {"I", 240, QStringLiteral("nova")},
                                 {"", 280, QStringLiteral(" Grüße {x} \\ 5 € Ł\t1\n")}});
        const QByteArray rtf = RtfWriter::write(t);
        QCOMPARE(
            rtf,
            QByteArray(
                "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}\r\n"
                "{\\*\\generator Sprechwerk;}\\viewkind4\\uc1\\pard\\f0\\fs24\\b Titel\\par\r\n"
                "\\b0\\i nova\\i0\\fs28  Gr\\'fc\\'dfe \\{x\\} \\\\ 5 \\'80 \\u321?\\tab "
                "1\\par\r\n}"));
    }

    void writerBasics() {
        const QByteArray empty = RtfWriter::write(RichText{});
        QVERIFY(empty.startsWith(
            "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}"));
        QVERIFY(empty.contains("\\viewkind4\\uc1\\pard"));
        QVERIFY(empty.endsWith('}'));
        QVERIFY(RtfReader::read(empty)->isEmpty());

        QRandomGenerator rng(7);
        for (int i = 0; i < 50; ++i) {
            const QByteArray rtf = RtfWriter::write(randomDocument(rng));
            QVERIFY(rtf.endsWith('}'));
            for (char c : rtf)
                QVERIFY2(uchar(c) < 0x80 && c != '\0', "the writer writes ASCII only");
        }
    }

    void writerEncodings() {
        auto body = [](const QString& s) {
            RichText t;
            t.append(s, CharFormat{});
            QByteArray rtf = RtfWriter::write(t);
            const int start = rtf.indexOf("\\fs24") + 5;
            return rtf.mid(start, rtf.size() - start - 1);
        };
        QCOMPARE(body(QStringLiteral("ä")), QByteArray("\\'e4"));
        QCOMPARE(body(QStringLiteral("€")), QByteArray("\\'80"));
        QCOMPARE(body(QStringLiteral("Ł")), QByteArray("\\u321?"));
        QCOMPARE(body(QString::fromUcs4(U"\U0001F600")), QByteArray("\\u-10179?\\u-8704?"));
        QCOMPARE(body(QString(QChar(char16_t(0x81)))), QByteArray("\\u129?"));
        QCOMPARE(body(QString(QChar(char16_t(0xFFFF)))), QByteArray("\\u-1?"));
        QCOMPARE(body(QStringLiteral("a")), QByteArray(" a"));
        QCOMPARE(body(QStringLiteral("\n")), QByteArray("\\par\r\n"));
    }

    void writerRoundsSizesToHalfPoints() {
        RichText t;
        t.append(QStringLiteral("a"), fmt(false, false, 245));
        t.append(QStringLiteral("b"), fmt(false, false, 0));
        t.append(QStringLiteral("c"), fmt(false, false, 99999));
        const RichText back = readOrFail(RtfWriter::write(t));
        QCOMPARE(back.formatAt(0).sizeTwips, 250);
        QCOMPARE(back.formatAt(1).sizeTwips, 10);
        QCOMPARE(back.formatAt(2).sizeTwips, 32760);
    }

    // ---------------------------------------------------------------- fixtures

    void wordpad() {
        const RichText t = readOrFail(fixture("wordpad.rtf"));
        const RichText expected = make({
            {"B", 220, QStringLiteral("Erster Abschnitt\n")},
            {"I", 220, QStringLiteral("nova")},
            {"", 220, QStringLiteral(" Grüße aus München kosten 5 € – “gut”.\n")},
            {"B", 220, QStringLiteral("Zweiter Abschnitt\n")},
            {"I", 220, QStringLiteral("onyx")},
            {"", 280, QStringLiteral(" Große Schrift\tmit Tab und łódź.")},
            {"", 220, QStringLiteral("\n")},
            {"B", 220, QStringLiteral("Dritter Abschnitt")},
            {"", 220, QStringLiteral("\nPunkt eins\nPunkt zwei\n\n")},
        });
        QCOMPARE(dump(t), dump(expected));
        QVERIFY(t == expected);
    }

    // A Turkish document: the font's charset 162 is code page 1254, whose
    // ğ, ş, ı, Ğ, Ş and İ stand where cp1252 has ð, þ, ý, Ð, Þ and Ý; the
    // text in the other font stays cp1252.
    void turkish() {
        const RichText t = readOrFail(fixture("turkish.rtf"));
        const RichText expected = make({
            {"B", 220, QStringLiteral("Türkçe Bölüm\n")},
            {"I", 220, QStringLiteral("nova")},
            {"", 220,
             QStringLiteral(" Ağaç, şişe, ılık su; Ğ, Ş, İ ve Ç.\nDeutsch: Grüße, ð und þ.\n")},
        });
        QCOMPARE(dump(t), dump(expected));
        QVERIFY(t == expected);
    }

    void savedWithSpeedGroups() {
        const QByteArray file = fixture("saved_with_speeds.rtf");
        QVERIFY(file.contains('\0'));
        const RichText t = readOrFail(file);
        const RichText expected = make({
            {"B", 240, QStringLiteral("Einleitung\n")},
            {"I", 240, QStringLiteral("alloy")},
            {"", 240, QStringLiteral(" Willkommen.\n")},
            {"B", 240, QStringLiteral("Hauptteil\n")},
            {"I", 240, QStringLiteral("echo")},
            // A group inside the RTF part is the RTF's business: its
            // unknown control word goes, its text stays.
            {"", 240, QStringLiteral(" Der Text =9.0; bleibt Text.\n")},
        });
        QCOMPARE(dump(t), dump(expected));
        QVERIFY(!t.text().contains(QStringLiteral("1.25")));
    }

    void word() {
        const RichText t = readOrFail(fixture("word.rtf"));
        const RichText expected = make({
            {"B", 320, QStringLiteral("Kapitel eins\n")},
            {"I", 220, QStringLiteral("alloy")},
            {"", 220,
             QStringLiteral(
                 " Schöne Grüße, 10 € für № 7 von Zdzisław auf Beispiel.\nKein Titel.\n")},
        });
        QCOMPARE(dump(t), dump(expected));
        QVERIFY(t == expected);
    }

    void libreOffice() {
        const RichText t = readOrFail(fixture("libreoffice.rtf"));
        const RichText expected = make({
            {"B", 240, QStringLiteral("Einleitung")},
            {"", 240, QStringLiteral("\n")},
            {"I", 240, QStringLiteral("shimmer")},
            {"", 240, QStringLiteral(" Der Bär trägt „Größe“ – und €.\n")},
            {"B", 320, QStringLiteral("Großer Titel")},
            {"", 240, QStringLiteral(" ohne Fett\nEnde mit Tab:\tx\n")},
        });
        QCOMPARE(dump(t), dump(expected));
        QVERIFY(t == expected);
    }

    void pandoc() {
        const RichText t = readOrFail(fixture("pandoc.rtf"));
        const RichText expected = make({
            {"B", 360, QStringLiteral("Kapitel Eins\n")},
            {"I", 240, QStringLiteral("echo")},
            {"", 240,
             QStringLiteral(" Grüße aus Köln – „Zitat“ ") + QString::fromUcs4(U"\U0001F600") +
                 u'.' + u'\n'},
            {"B", 320, QStringLiteral("Kapitel Zwei\n")},
            {"I", 240, QStringLiteral("fable")},
            {"", 240, QStringLiteral(" Ein ")},
            {"B", 240, QStringLiteral("fettes")},
            {"", 240, QStringLiteral(" Wort, Code und ein Link Pandoc.\n•\tPunkt\n")},
        });
        QCOMPARE(dump(t), dump(expected));
        QVERIFY(t == expected);
    }

    void misc() {
        const RichText t = readOrFail(fixture("misc.rtf"));
        const RichText expected = make({
            {"B", 240, QStringLiteral("Sonderzeichen")},
            {"", 240,
             QStringLiteral("\nGeschweifte {Klammern} und \\Backslash\nneue Zeile\n"
                            "A\u00A0B\u00ADC\u2011D —•‘x’ “y”\n"
                            "Привет, あソ, α, Rohbyte: ä\n"
                            "日本€\n"
                            "nach Bild\n"
                            "Vornach\n")},
            {"", 200, QStringLiteral("Unicode")},
            {"", 240, QStringLiteral(" Ende\n")},
        });
        QCOMPARE(dump(t), dump(expected));
        QVERIFY(t == expected);
    }

    // ---------------------------------------------------------------- reader rules

    void notRtf() {
        QVERIFY(!RtfReader::read(QByteArray()).has_value());
        QVERIFY(!RtfReader::read("   \r\n").has_value());
        QVERIFY(!RtfReader::read("Hallo").has_value());
        QVERIFY(!RtfReader::read("{\\rt").has_value());
        QVERIFY(!RtfReader::read("{rtf1 x}").has_value());
        QVERIFY(!RtfReader::read("x{\\rtf1 x}").has_value());
        QVERIFY(!RtfReader::read("\xef\xbb\xbf{\\rtf1 x}").has_value());
        QVERIFY(!RtfReader::read("{\\speed0=1.000000;}").has_value());
        QCOMPARE(RtfReader::read(" \t\r\n{\\rtf1 x}")->text(), QStringLiteral("x"));
        QVERIFY(RtfReader::read("{\\rtf")->isEmpty());
    }

    void stopsAtTheEndOfTheOutermostGroup() {
        QCOMPARE(readString("{\\rtf1 abc}def").text(), QStringLiteral("abc"));
        QCOMPARE(readString("{\\rtf1 abc\\par }{\\speed0=1.000000;}{\\speed1=2.000000;}").text(),
                 QStringLiteral("abc\n"));
        QCOMPARE(readString("{\\rtf1 a{\\b b}c}}}x{y}").text(), QStringLiteral("abc"));
    }

    void paragraphMarkTakesTheFormatInForce() {
        const RichText t = readString("{\\rtf1\\b eins\\par zwei\\b0\\par drei}");
        QCOMPARE(dump(t), dump(make({{"B", 240, QStringLiteral("eins\nzwei")},
                                     {"", 240, QStringLiteral("\ndrei")}})));
        const RichText u = readString("{\\rtf1{\\b Titel\\par}Text\\par}");
        QCOMPARE(dump(u), dump(make({{"B", 240, QStringLiteral("Titel\n")},
                                     {"", 240, QStringLiteral("Text\n")}})));
    }

    void trailingParagraphMark() {
        QCOMPARE(readString("{\\rtf1 Text\\par }").text(), QStringLiteral("Text\n"));
        QCOMPARE(readString("{\\rtf1 Text\\par\r\n}\r\n").text(), QStringLiteral("Text\n"));
        QCOMPARE(readString("{\\rtf1 Text}").text(), QStringLiteral("Text"));
    }

    void breaksAndTabs() {
        QCOMPARE(readString("{\\rtf1 a\\line b\\par c\\sect d\\tab e\\\r\nf\\\ng}").text(),
                 QStringLiteral("a\nb\nc\nd\te\nf\ng"));
        QCOMPARE(readString("{\\rtf1 a\tb\\'09c}").text(), QStringLiteral("a\tb\tc"));
        QCOMPARE(readString("{\\rtf1 a\r\nb\rc\nd}").text(), QStringLiteral("abcd"));
        QCOMPARE(readString("{\\rtf1 A\\cell B\\cell \\row C}").text(),
                 QStringLiteral("A\tB\t\nC"));
    }

    void formatWords() {
        const RichText t =
            readString("{\\rtf1 a\\b b\\b0 c\\i d\\i0 e\\b1\\i2 f\\plain g\\fs40 h\\fs i\\fs0 j"
                       "\\fs-4 k\\fs99999 l\\fs1 m{\\b\\fs30 n}o}");
        QCOMPARE(dump(t), dump(make({{"", 240, QStringLiteral("a")},
                                     {"B", 240, QStringLiteral("b")},
                                     {"", 240, QStringLiteral("c")},
                                     {"I", 240, QStringLiteral("d")},
                                     {"", 240, QStringLiteral("e")},
                                     {"BI", 240, QStringLiteral("f")},
                                     {"", 240, QStringLiteral("g")},
                                     {"", 400, QStringLiteral("h")},
                                     {"", 240, QStringLiteral("ijk")},
                                     {"", 32760, QStringLiteral("l")},
                                     {"", 10, QStringLiteral("m")},
                                     {"B", 300, QStringLiteral("n")},
                                     {"", 10, QStringLiteral("o")}})));
        // \pard is a paragraph word and leaves the character format alone.
        QCOMPARE(dump(readString("{\\rtf1\\b\\i\\fs28 a\\pard b}")),
                 dump(make({{"BI", 280, QStringLiteral("ab")}})));
    }

    void associatedFontWordsDoNotChangeLeftToRightText() {
        const RichText t =
            readString("{\\rtf1 \\rtlch\\ab\\ai\\afs48\\af1 eins \\ltrch\\loch\\hich\\dbch zwei"
                       "{\\rtlch\\fcs1 \\ab\\ai\\af0\\afs28 \\ltrch\\fcs0 drei}"
                       "{\\b\\ab\\rtlch\\ab0 \\ltrch\\loch vier}\\ab0\\ai0\\afs10 f\\'fcnf}");
        QCOMPARE(dump(t), dump(make({{"", 240, QStringLiteral("eins zweidrei")},
                                     {"B", 240, QStringLiteral("vier")},
                                     {"", 240, QStringLiteral("fünf")}})));
    }

    void symbolsAndEscapes() {
        QCOMPARE(
            readString("{\\rtf1 \\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote"
                       "\\emspace\\enspace\\qmspace\\zwj\\zwnj\\ltrmark\\rtlmark|\\~|\\-|\\_|\\{\\}"
                       "\\\\|\\:\\|x}")
                .text(),
            QStringLiteral(
                "—–•‘’“”\u2003\u2002\u2005\u200D\u200C\u200E\u200F|\u00A0|\u00AD|\u2011|{}\\|x"));
        // Unknown words vanish with their delimiting space, unknown symbols
        // have none.
        QCOMPARE(readString("{\\rtf1 a\\foo b\\bar42 c\\baz-3 d\\% e}").text(),
                 QStringLiteral("abcd e"));
        // Only one space delimits; a minus not followed by a digit is text.
        QCOMPARE(readString("{\\rtf1 \\b  x\\b0 -y\\fs-z}").text(), QStringLiteral(" x-y-z"));
    }

    void unicode() {
        QCOMPARE(readString("{\\rtf1 \\u8364?\\u-10179?\\u-8704?\\u252 ?x}").text(),
                 QStringLiteral("€") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("üx"));
        // \uc is group scoped; \uc0 skips nothing, \uc2 two characters.
        QCOMPARE(readString("{\\rtf1{\\uc2\\u26085\\'93\\'fa}{\\uc0\\u26412 }\\u8364?}").text(),
                 QStringLiteral("日本€"));
        // The fallback counts a control word or symbol as one character.
        QCOMPARE(readString("{\\rtf1\\uc2\\u1049\\'c9\\par x\\u1049\\{\\\\y}").text(),
                 QStringLiteral("ЙxЙy"));
        // Skipping ends at a group boundary.
        QCOMPARE(readString("{\\rtf1\\uc5{\\u65 }B{\\u67 D}}").text(), QStringLiteral("ABC"));
        // Line ends do not count as fallback characters.
        QCOMPARE(readString("{\\rtf1\\u65\r\n?B}").text(), QStringLiteral("AB"));
        // Values outside 16 bits wrap instead of failing.
        QCOMPARE(readString("{\\rtf1\\u65601?\\u-65471?}").text(), QStringLiteral("AA"));
    }

    void codePages() {
        // The document's code page.
        QCOMPARE(readString("{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}").text(),
                 QStringLiteral("Привет"));
        QCOMPARE(readString("{\\rtf1\\ansi\\ansicpg1250 \\'b3\\'f3d\\'9f}").text(),
                 QStringLiteral("łódź"));
        QCOMPARE(readString("{\\rtf1\\ansi\\ansicpg1254 \\'f0\\'fe\\'fd\\'d0\\'de\\'dd}").text(),
                 QStringLiteral("ğşıĞŞİ"));
        QCOMPARE(readString("{\\rtf1\\mac \\'8a\\'9a}").text(), QStringLiteral("äö"));
        QCOMPARE(readString("{\\rtf1\\pc \\'84\\'94}").text(), QStringLiteral("äö"));
        QCOMPARE(readString("{\\rtf1\\ansi \\'80\\'84\\'93\\'94\\'fc\\'81}").text(),
                 QStringLiteral("€„“”ü\u0081"));
        // A font's charset or code page wins over the document's.
        QCOMPARE(
            readString(
                "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset0 A;}{\\f1\\fcharset161 G;}"
                "{\\f2\\cpg1251\\fcharset238 C;}}\\f1 \\'e1{\\f2 \\'e1}\\f0 \\'e1}")
                .text(),
            QStringLiteral("αбá"));
        // Raw 8-bit bytes are read in the same code page.
        QCOMPARE(readString("{\\rtf1\\ansi\\ansicpg1251 \xcf\xf0\xe8}").text(),
                 QStringLiteral("При"));
        // Double-byte code pages, with the second byte escaped or raw.
        QCOMPARE(
            readString("{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0\\'83\\\\\\'83\\'5c\\'82\xa0x}").text(),
            QStringLiteral("あソソあx"));
        QCOMPARE(
            readString("{\\rtf1{\\fonttbl{\\f5\\fcharset134 SimSun;}}\\f5 \\'c4\\'e3\\'ba\\'c3}")
                .text(),
            QStringLiteral("你好"));
        QCOMPARE(readString("{\\rtf1\\ansicpg65001 \\'c3\\'a4\xe2\x82\xac}").text(),
                 QStringLiteral("ä€"));
        // A lead byte without its second byte becomes U+FFFD.
        QCOMPARE(readString("{\\rtf1\\ansicpg932 \\'82\\par x\\'82}").text(),
                 QStringLiteral("\uFFFD\nx\uFFFD"));
        QCOMPARE(readString("{\\rtf1\\ansicpg65001 \\'ff\\'c3(}").text(),
                 QStringLiteral("\uFFFD\uFFFD("));
        // Unknown code pages read as cp1252.
        QCOMPARE(readString("{\\rtf1\\ansicpg4242 \\'e4}").text(), QStringLiteral("ä"));
    }

    void manyCodePagesAreBounded() {
        // Code pages met early keep decoding; past 64 distinct ones in a
        // document, new ones read as cp1252 like unknown code pages.
        QByteArray rtf = "{\\rtf1\\ansicpg1251 \\'c0";
        for (int k = 0; k < 100; ++k)
            rtf += "\\ansicpg" + QByteArray::number(40000 + k) + " \\'e4";
        rtf += "\\ansicpg1251 \\'c0\\ansicpg1253 \\'e1}";
        QCOMPARE(readOrFail(rtf).text(),
                 QStringLiteral("\u0410") + QString(100, u'ä') + QStringLiteral("\u0410á"));
    }

    void skippedDestinations() {
        QCOMPARE(
            readString("{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red1\\green2\\blue3;}"
                       "{\\stylesheet{\\s1 Heading;}}{\\info{\\title T}{\\author A}}a"
                       "{\\*\\generator G}{\\*\\unknown {nested} text}b"
                       "{\\header H\\par}{\\footerl F}{\\headerf X}c"
                       "{\\pict\\pngblip 89504e470d0a}{\\object{\\*\\objdata 0102}{\\result R}}d"
                       "{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt Link}}"
                       "{\\field{\\fldinst PAGE}{\\fldrslt 1}}"
                       "{\\footnote Fu\\'dfnote}{\\listtext 1.\\tab}{\\pntext \\'b7}e}")
                .text(),
            QStringLiteral("abcdLink1e"));
        // A font table without subgroups.
        QCOMPARE(
            readString("{\\rtf1{\\fonttbl\\f0\\fswiss Helvetica;\\f1\\fcharset204 Cyr;}\\f1 \\'c0}")
                .text(),
            QStringLiteral("\u0410"));
        // Control words in a skipped destination do nothing.
        QCOMPARE(dump(readString("{\\rtf1{\\*\\x \\b\\i\\fs80\\ansicpg1251}{\\info\\b}\\'c0}")),
                 dump(make({{"", 240, QStringLiteral("À")}})));
    }

    void nestedTables_data() {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QString>("text");
        QTest::newRow("cells inside the nested-table properties")
            << QByteArray("{\\rtf1 Vor\\par\\intbl{\\*\\nesttableprops\\trowd\\itap2\\cellx900 "
                          "{\\b Innen} eins\\nestcell zwei\\nestcell\\nestrow}\\cell\\row Nach}")
            << QStringLiteral("Vor\nInnen eins\tzwei\t\n\t\nNach");
        QTest::newRow("cells before the properties, fallback copy not doubled")
            << QByteArray("{\\rtf1\\intbl A\\nestcell B\\nestcell{\\*\\nesttableprops\\trowd"
                          "\\cellx900\\nestrow}{\\nonesttables A\\tab B\\par}\\cell\\row}")
            << QStringLiteral("A\tB\t\n\t\n");
        QTest::newRow("other starred destinations still skipped")
            << QByteArray("{\\rtf1 a{\\*\\nesttablepropsx b}{\\*\\nest c}d}")
            << QStringLiteral("ad");
    }

    void nestedTables() {
        QFETCH(QByteArray, rtf);
        QFETCH(QString, text);
        QCOMPARE(readOrFail(rtf).text(), text);
    }

    void binarySkippedByCount() {
        QCOMPARE(readString("{\\rtf1 a{\\pict\\bin4 }}}}b}c}").text(), QStringLiteral("ac"));
        QCOMPARE(readString("{\\rtf1 Vor\\bin3 {}\\nach}").text(), QStringLiteral("Vornach"));
        QCOMPARE(readString("{\\rtf1 a\\bin0 b\\bin c\\bin-5 d}").text(), QStringLiteral("abcd"));
        QCOMPARE(readString("{\\rtf1 a{\\*\\x {\\bin3 }}}}} b}").text(), QStringLiteral("a b"));
        QCOMPARE(readString("{\\rtf1 a\\u66\\bin2 xyC}").text(), QStringLiteral("aBC"));
    }

    // ---------------------------------------------------------------- malformed input

    void deepNesting() {
        for (int depth : {999, 1000, 1001, 100000}) {
            const QByteArray rtf =
                "{\\rtf1 a" + QByteArray(depth, '{') + "\\b x" + QByteArray(depth, '}') + "y}z";
            const RichText t = readOrFail(rtf);
            QVERIFY(t.text().startsWith(QStringLiteral("axy")));
            QVERIFY(!t.text().contains(u'z'));
            QVERIFY(t.formatAt(1).bold);
            QVERIFY(!t.formatAt(2).bold);
        }
        // Never closed.
        QCOMPARE(readOrFail("{\\rtf1 a" + QByteArray(1'000'000, '{') + "b").text(),
                 QStringLiteral("ab"));
        QCOMPARE(readOrFail("{\\rtf1 a{\\*\\x" + QByteArray(1'000'000, '{')).text(),
                 QStringLiteral("a"));
    }

    void truncated() {
        for (const char* name : {"wordpad.rtf", "word.rtf", "libreoffice.rtf", "pandoc.rtf",
                                 "misc.rtf", "saved_with_speeds.rtf"}) {
            const QByteArray full = fixture(name);
            for (qsizetype n = 0; n <= full.size(); ++n) {
                const std::optional<RichText> t = RtfReader::read(full.left(n));
                QCOMPARE(t.has_value(), n >= 5);
                int sum = 0;
                for (const RichText::Run& r : t ? t->runs() : std::vector<RichText::Run>{})
                    sum += r.length;
                QCOMPARE(sum, t ? t->length() : 0);
            }
        }
        QCOMPARE(readString("{\\rtf1 a\\").text(), QStringLiteral("a"));
        QCOMPARE(readString("{\\rtf1 a\\'").text(), QStringLiteral("a"));
        QCOMPARE(readString("{\\rtf1 a\\'e").text(), QStringLiteral("a"));
        QCOMPARE(readString("{\\rtf1 a\\'e4").text(), QStringLiteral("aä"));
        QCOMPARE(readString("{\\rtf1 a\\u").text(), QStringLiteral("a") + QChar(u'\0'));
        QCOMPARE(readString("{\\rtf1 a\\bin5 ab").text(), QStringLiteral("a"));
        QCOMPARE(readString("{\\rtf1 a\\ansicpg932\\'82").text(), QStringLiteral("a\uFFFD"));
    }

    void hugeCounts() {
        QCOMPARE(readString("{\\rtf1 a\\bin99999999999999999999999999 xyz}").text(),
                 QStringLiteral("a"));
        QCOMPARE(readString("{\\rtf1 a{\\pict\\bin99999999999 }}b}").text(), QStringLiteral("a"));
    }

    void hugeCountsNeverHang() {
        // \uN with any N gives one character; \ucN is bounded.
        QCOMPARE(readString("{\\rtf1 \\u99999999999999999999999?x}").length(), 2);
        QCOMPARE(readString("{\\rtf1 \\u-99999999999999999999999?x}").length(), 2);
        QCOMPARE(readString("{\\rtf1 \\uc99999999999 \\u65 abc{d}}").text(), QStringLiteral("Ad"));
        QCOMPARE(readString("{\\rtf1 \\uc-3 \\u65 b}").text(), QStringLiteral("Ab"));
        // Endless names and numbers.
        QCOMPARE(readOrFail("{\\rtf1 a\\" + QByteArray(5'000'000, 'b') + " c}").text(),
                 QStringLiteral("ac"));
        QCOMPARE(
            readOrFail("{\\rtf1 a\\fs" + QByteArray(5'000'000, '9') + " c}").formatAt(1).sizeTwips,
            32760);
        QCOMPARE(readOrFail("{\\rtf1 \\ansicpg" + QByteArray(100, '9') + " \\'e4}").text(),
                 QStringLiteral("ä"));
        QCOMPARE(readOrFail("{\\rtf1 \\f" + QByteArray(100, '9') + " \\f-" + QByteArray(100, '9') +
                            " x}")
                     .text(),
                 QStringLiteral("x"));
        // Many fonts.
        QByteArray fonts = "{\\rtf1{\\fonttbl";
        for (int i = 0; i < 20000; ++i)
            fonts += "{\\f" + QByteArray::number(i) + "\\fcharset204 F;}";
        fonts += "}\\f19999 \\'c0\\f3 \\'c0}";
        QCOMPARE(readOrFail(fonts).text(), QStringLiteral("\u00C0\u0410"));
    }

    void randomGarbageNeverCrashes() {
        QRandomGenerator rng(4711);
        static const char alphabet[] = "{}\\\\\\'*abfiu0123456789-; \r\n\x80\xff\x00parbinucfs";
        for (int i = 0; i < 3000; ++i) {
            QByteArray rtf = "{\\rtf1";
            const int len = int(rng.bounded(0, 400));
            for (int k = 0; k < len; ++k)
                rtf += alphabet[rng.bounded(int(sizeof alphabet - 1))];
            const std::optional<RichText> t = RtfReader::read(rtf);
            QVERIFY(t.has_value());
            // Whatever was read writes and reads back to the same.
            QVERIFY(RtfReader::read(RtfWriter::write(*t)) == t);
        }
        for (const char* name : {"word.rtf", "misc.rtf", "libreoffice.rtf"}) {
            const QByteArray base = fixture(name);
            for (int i = 0; i < 1000; ++i) {
                QByteArray rtf = base;
                const int edits = int(rng.bounded(1, 10));
                for (int k = 0; k < edits; ++k)
                    rtf[rng.bounded(int(rtf.size()))] = char(rng.bounded(256));
                const std::optional<RichText> t = RtfReader::read(rtf);
                if (t)
                    QVERIFY(RtfReader::read(RtfWriter::write(*t)) == t);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestRtfCodec)
#include "tst_rtfcodec.moc"
