#include "Markup.h"
#include "document/SectionAudioFile.h"
#include "document/SectionScanner.h"
#include "text/NumberText.h"
#include "text/WideSpace.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString describe(const std::vector<TextSegment>& segments) {
    QStringList parts;
    for (const TextSegment& s : segments) {
        parts << QStringLiteral("%1|%2|%3-%4|%5-%6|%7-%8")
                     .arg(s.title, s.voice)
                     .arg(s.titleRange.cpMin)
                     .arg(s.titleRange.cpMax)
                     .arg(s.textRange.cpMin)
                     .arg(s.textRange.cpMax)
                     .arg(s.voiceRange.cpMin)
                     .arg(s.voiceRange.cpMax);
    }
    return parts.join(u';');
}

} // namespace

class TestSectionScanner : public QObject {
    Q_OBJECT

private slots:
    void scan_data() {
        QTest::addColumn<QString>("source");
        // title|voice|title range|body range|voice range, per section
        QTest::addColumn<QString>("expected");

        QTest::newRow("empty text") << ""
                                    << "";
        QTest::newRow("no bold") << "nur Text _nova_ hier"
                                 << "";
        QTest::newRow("text before the first title belongs to no section")
            << "Vorwort **Eins** Text"
            << "Eins|echo|8-12|12-17|0-0";
        QTest::newRow("title at the very end has an empty body") << "Text **Ende**"
                                                                 << "Ende|echo|5-9|9-9|0-0";
        QTest::newRow("adjacent bold characters are one run") << "**Ein****s** x"
                                                              << "Eins|echo|0-4|4-6|0-0";
        QTest::newRow("one plain blank makes two titles")
            << "**A** **B**"
            << "A|echo|0-1|1-2|0-0;B|echo|2-3|3-3|0-0";
        QTest::newRow("a plain paragraph break makes two titles")
            << "**A**\n**B**"
            << "A|echo|0-1|1-2|0-0;B|echo|2-3|3-3|0-0";
        QTest::newRow("a bold paragraph break joins two lines into one title")
            << "**A\nB**\nx"
            << "A\nB|echo|0-3|3-5|0-0";
        QTest::newRow("title trimmed") << "**  Intro  **x"
                                       << "Intro|echo|0-9|9-10|0-0";
        QTest::newRow("voice from the first italic run, trimmed") << "**T**\n_nova _Text"
                                                                  << "T|nova|0-1|1-11|2-7";
        QTest::newRow("only the first italic run counts") << "**T** _onyx_ und _alloy_"
                                                          << "T|onyx|0-1|1-16|2-6";
        QTest::newRow("voices are inherited, the first section gets echo")
            << "**A** x **B** _fable_ **C** y"
            << "A|echo|0-1|1-4|0-0;B|fable|4-5|5-12|6-11;C|fable|12-13|13-15|0-0";
        QTest::newRow("an italic run of blanks gives an empty voice, inherited")
            << "**A** _  _x **B** y"
            << "A||0-1|1-6|2-4;B||6-7|7-9|0-0";
        QTest::newRow("voice run ends where the italic run ends") << "**A** x_shimmer_ y"
                                                                  << "A|shimmer|0-1|1-12|3-10";
        QTest::newRow("tabs around a title and a voice are trimmed like blanks")
            << "**\tTitel\t** _\tnova\t_ Text"
            << "Titel|nova|0-7|7-19|8-14";
    }

    void scan() {
        QFETCH(QString, source);
        QFETCH(QString, expected);
        RichText text = markup(source);
        const SectionScanner::Result result = SectionScanner::Scan(text);
        QCOMPARE(describe(result.segments), expected);
        // Invariant: body i ends where title i + 1 starts.
        for (size_t i = 1; i < result.segments.size(); ++i)
            QCOMPARE(result.segments[i - 1].textRange.cpMax, result.segments[i].titleRange.cpMin);
        QVERIFY(result.unbolded.empty());
    }

    void blankTitleIsUnboldedAndScannedAgain() {
        RichText text = markup("**Eins** a**   **b **Zwei** c");
        SectionScanner::Result first = SectionScanner::Scan(text);
        QCOMPARE(first.unbolded.size(), size_t(1));
        QCOMPARE(first.unbolded[0], (CharRange{6, 9}));
        // The first pass still makes a record for the blank run, with the run
        // itself as its body.
        QCOMPARE(first.segments.size(), size_t(3));
        QVERIFY(first.segments[1].title.isEmpty());
        QCOMPARE(first.segments[1].textRange, (CharRange{6, 9}));
        for (int i = 6; i < 9; ++i)
            QVERIFY(!text.formatAt(i).bold);
        // The repeated pass finds no blank title; the blanks joined the body
        // of the section before them.
        const SectionScanner::Result second = SectionScanner::Scan(text);
        QVERIFY(second.unbolded.empty());
        QCOMPARE(describe(second.segments),
                 QStringLiteral("Eins|echo|0-4|4-11|0-0;Zwei|echo|11-15|15-17|0-0"));
    }

    void titlesOfUnicodeWhiteSpaceAreBlank_data() {
        QTest::addColumn<QString>("blank");
        QTest::newRow("no-break space") << QStringLiteral("\u00A0");
        QTest::newRow("figure space") << QStringLiteral("\u2007");
        QTest::newRow("narrow no-break space") << QStringLiteral("\u202F");
        QTest::newRow("ideographic space") << QStringLiteral("\u3000");
        QTest::newRow("mixed with tab and line separator")
            << QStringLiteral(" \t\u00A0\u2028\u3000");
    }

    void titlesOfUnicodeWhiteSpaceAreBlank() {
        QFETCH(QString, blank);
        RichText text = markup(QStringLiteral("**Eins** a**") + blank + QStringLiteral("**b"));
        const SectionScanner::Result first = SectionScanner::Scan(text);
        QCOMPARE(first.unbolded.size(), size_t(1));
        const SectionScanner::Result second = SectionScanner::Scan(text);
        QVERIFY(second.unbolded.empty());
        QCOMPARE(second.segments.size(), size_t(1));
        QCOMPARE(second.segments[0].title, QStringLiteral("Eins"));
    }

    // A bold run of nothing but characters that show nothing is as blank as
    // one of spaces: no section, no file named after nothing.
    void titlesOfInvisibleCharactersAreBlank_data() {
        QTest::addColumn<QString>("blank");
        QTest::newRow("zero-width space") << QStringLiteral("\u200B");
        QTest::newRow("zero-width non-joiner") << QStringLiteral("\u200C");
        QTest::newRow("zero-width joiner") << QStringLiteral("\u200D");
        QTest::newRow("word joiner") << QStringLiteral("\u2060");
        QTest::newRow("byte order mark") << QStringLiteral("\uFEFF");
        QTest::newRow("soft hyphen") << QStringLiteral("\u00AD");
        QTest::newRow("all of them with spaces")
            << QStringLiteral(" \u200B\u200C\u200D\u00A0\u2060\uFEFF\u00AD ");
    }

    void titlesOfInvisibleCharactersAreBlank() {
        QFETCH(QString, blank);
        RichText text = markup(QStringLiteral("**Eins** a**") + blank + QStringLiteral("**b"));
        const SectionScanner::Result first = SectionScanner::Scan(text);
        QCOMPARE(first.unbolded.size(), size_t(1));
        const SectionScanner::Result second = SectionScanner::Scan(text);
        QVERIFY(second.unbolded.empty());
        QCOMPARE(second.segments.size(), size_t(1));
        QCOMPARE(second.segments[0].title, QStringLiteral("Eins"));
        QVERIFY(WideSpace::IsBlank(blank));
    }

    // Invisible characters beside visible ones leave a title a title.
    void aTitleWithASoftHyphenIsKept() {
        RichText text = markup(QStringLiteral("**Ka\u00ADpi\u200Btel** x"));
        const SectionScanner::Result result = SectionScanner::Scan(text);
        QVERIFY(result.unbolded.empty());
        QCOMPARE(result.segments.size(), size_t(1));
        QCOMPARE(result.segments[0].title, QStringLiteral("Ka\u00ADpi\u200Btel"));
    }

    void noBreakSpaceInsideATitleIsKept() {
        RichText text = markup(QStringLiteral("**\u00A0Teil\u00A01** x"));
        const SectionScanner::Result result = SectionScanner::Scan(text);
        QVERIFY(result.unbolded.empty());
        QCOMPARE(result.segments.size(), size_t(1));
        QCOMPARE(result.segments[0].title, QStringLiteral("\u00A0Teil\u00A01"));
    }

    void manyBlankTitlesAreUnboldedInOnePass() {
        // Every other bold run is blank; all of them lose the bold format and
        // the titles between them stay.
        QString source;
        for (int i = 0; i < 200; ++i)
            source += QStringLiteral("**T%1** x**  **y").arg(i);
        RichText text = markup(source);
        const SectionScanner::Result first = SectionScanner::Scan(text);
        QCOMPARE(first.unbolded.size(), size_t(200));
        for (const CharRange& blank : first.unbolded) {
            for (int i = blank.cpMin; i < blank.cpMax; ++i)
                QVERIFY(!text.formatAt(i).bold);
        }
        const SectionScanner::Result second = SectionScanner::Scan(text);
        QVERIFY(second.unbolded.empty());
        QCOMPARE(second.segments.size(), size_t(200));
        QCOMPARE(second.segments[199].title, QStringLiteral("T199"));
        QCOMPARE(second.segments[0].textRange, (CharRange{2, 7}));
    }

    void selectionEndsOnTheLastCharacterExamined_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("cpMin");
        QTest::addColumn<int>("cpMax");
        QTest::newRow("body without voice: its last character") << "**A** xyz" << 4 << 5;
        QTest::newRow("voice: the character after it") << "**A** _nova_ rest" << 6 << 7;
        QTest::newRow("empty last body: the caret at its start") << "x **A**" << 3 << 3;
    }

    void selectionEndsOnTheLastCharacterExamined() {
        QFETCH(QString, source);
        QFETCH(int, cpMin);
        QFETCH(int, cpMax);
        RichText text = markup(source);
        const auto result = SectionScanner::Scan(text);
        QVERIFY(result.finalSelection.has_value());
        QCOMPARE(*result.finalSelection, (CharRange{cpMin, cpMax}));
    }

    void noTitleLeavesTheSelectionAlone() {
        RichText text = markup("kein Titel");
        QVERIFY(!SectionScanner::Scan(text).finalSelection.has_value());
    }

    void findBoldRun() {
        const RichText text = markup("a **eins** b **zwei**");
        CharRange range{-1, -1};
        QString run;
        QVERIFY(SectionScanner::FindBoldRun(text, 2, range, run));
        QCOMPARE(range, (CharRange{9, 13}));
        QCOMPARE(run, QStringLiteral("zwei"));
        range = {-1, -1};
        QVERIFY(!SectionScanner::FindBoldRun(text, 3, range, run));
        QCOMPARE(run, QStringLiteral("zwei")); // unchanged on failure
        range = {5, 5};
        QVERIFY(!SectionScanner::FindBoldRun(text, 1, range, run));
    }

    void sectionAtTheCaret_data() {
        QTest::addColumn<int>("caret");
        QTest::addColumn<int>("section");
        // "Vor **A** a **B** b": A at 4, B at 8, length 11.
        QTest::newRow("before the first title") << 3 << -1;
        QTest::newRow("on the first title") << 4 << 0;
        QTest::newRow("in the first body") << 7 << 0;
        QTest::newRow("on the next title") << 8 << 1;
        QTest::newRow("at the very end, typing on") << 11 << 1;
    }

    void sectionAtTheCaret() {
        QFETCH(int, caret);
        QFETCH(int, section);
        RichText text = markup("Vor **A** a **B** b");
        const auto segments = SectionScanner::Scan(text).segments;
        QCOMPARE(SectionScanner::SectionAt(segments, caret, text.length()), section);
    }

    // Speeds come to freshly scanned sections from the old list's rows, by
    // title: the rows' speeds differ from 1.00 and from each other, so a
    // speed taken by row position or not taken at all shows.
    void speedsCarriedOverByTitle_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("rows"); // title, speed text, title, speed text, ...
        QTest::addColumn<QList<double>>("speeds");
        QTest::newRow("same titles") << "**A** a **B** b" << QStringList{"A", "1.75", "B", "0.50"}
                                     << QList<double>{1.75, 0.5};
        QTest::newRow("sections moved: speeds follow their titles")
            << "**B** b **A** a" << QStringList{"A", "1.75", "B", "0.50"}
            << QList<double>{0.5, 1.75};
        QTest::newRow("a changed title starts again at 1.00")
            << "**Anfang neu** a **B** b" << QStringList{"Anfang", "2.50", "B", "0.75"}
            << QList<double>{1.0, 0.75};
        QTest::newRow("the first row with a title wins, for every section with it")
            << "**A** a **B** b **A** c"
            << QStringList{"x", "2.00", "A", " 1.75", "A", "3.00", "B", "0.50"}
            << QList<double>{1.75, 0.5, 1.75};
        QTest::newRow("titles compare with case")
            << "**a** x **B** y" << QStringList{"A", "2.00", "B", "0.25"}
            << QList<double>{1.0, 0.25};
        QTest::newRow("the title as scanned, trimmed")
            << "**  Intro  **x" << QStringList{"Intro", "1.25"} << QList<double>{1.25};
    }

    void speedsCarriedOverByTitle() {
        QFETCH(QString, source);
        QFETCH(QStringList, rows);
        QFETCH(QList<double>, speeds);
        RichText text = markup(source);
        std::vector<TextSegment> segments = SectionScanner::Scan(text).segments;
        std::vector<std::pair<QString, double>> oldRows;
        for (qsizetype i = 0; i + 1 < rows.size(); i += 2)
            oldRows.emplace_back(rows[i], NumberText::ParseLeading(rows[i + 1]));
        SectionScanner::CarrySpeeds(segments, oldRows);
        QList<double> carried;
        for (const TextSegment& s : segments)
            carried << s.speed;
        QCOMPARE(carried, speeds);
    }

    void fileTitles_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("fileTitle");
        QTest::newRow("blanks") << "  Teil eins "
                                << "Teil_eins";
        QTest::newRow("slash") << "Teil 1/2"
                               << "Teil_1_2";
        QTest::newRow("backslash and dots") << "\\.."
                                            << "_..";
        QTest::newRow("umlauts kept") << "Über Öl"
                                      << "Über_Öl";
        QTest::newRow("tab, line ends and other control characters") << "a\tb\rc\nd\x01"
                                                                        "e\x7f"
                                                                     << "a_b_c_d_e_";
        QTest::newRow("characters FAT and NTFS refuse") << "Was? *A*: <b> \"c\" |d|"
                                                        << "Was___A____b___c___d_";
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + "x"
                                        << "_x";
        QTest::newRow("surrogate pair kept") << "Teil \U0001F600"
                                             << "Teil_\U0001F600";
        QTest::newRow("tabs around trimmed like blanks") << "\t Teil eins\t"
                                                         << "Teil_eins";
        QTest::newRow("safe names unchanged") << "Kapitel_1-(neu).v2"
                                              << "Kapitel_1-(neu).v2";
    }

    void fileTitles() {
        QFETCH(QString, title);
        QFETCH(QString, fileTitle);
        QCOMPARE(SectionAudioFile::FileTitle(title), fileTitle);
    }

    void placeholdersInNamesStayAsTheyAre() {
        QCOMPARE(SectionAudioFile::FileName("Teil%1", 0, "Eins %2"),
                 QStringLiteral("Teil%1[1]_Eins_%2.mp3"));
    }

    void longNamesFitInto255Bytes_data() {
        QTest::addColumn<QString>("documentName");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("titleKept"); // characters (UTF-16) of the title in the name
        QTest::newRow("long ASCII title") << "Buch" << QString(400, u'x') << 0 << 243;
        QTest::newRow("umlauts cut at a character") << "Buch" << QString(300, u'ä') << 41 << 121;
        QTest::newRow("surrogate pairs not split")
            << "Buch" << QString("\U0001F600").repeated(100) + "a" << 2 << 120;
        QTest::newRow("document name alone too long") << QString(251, u'd') << "Titel" << 99 << 0;
        // Exactly 255 bytes stay whole; one byte more cuts the title.
        QTest::newRow("255 bytes, nothing cut") << "Buch" << QString(243, u'x') << 0 << 243;
        QTest::newRow("256 bytes, one character cut") << "Buch" << QString(244, u'x') << 0 << 243;
        QTest::newRow("255 bytes of umlauts, nothing cut")
            << "Buch" << QString(121, u'ä') + u'x' << 0 << 122;
        QTest::newRow("256 bytes of umlauts, a whole umlaut cut")
            << "Buch" << QString(122, u'ä') << 0 << 121;
        // The document name counts in bytes too: 18 characters, 22 bytes.
        QTest::newRow("document name with umlauts")
            << "Märchen über Größe" << QString(300, u't') << 0 << 225;
        QTest::newRow("document name with umlauts, umlaut title")
            << "Märchen über Größe" << QString(300, u'ö') << 9 << 112;
        QTest::newRow("document name outside the BMP")
            << QString("\U0001F4DA").repeated(3) + "Buch" << QString(300, u't') << 0 << 231;
    }

    void longNamesFitInto255Bytes() {
        QFETCH(QString, documentName);
        QFETCH(QString, title);
        QFETCH(int, index);
        QFETCH(int, titleKept);
        const QString name = SectionAudioFile::FileName(documentName, index, title);
        const QByteArray bytes = name.toUtf8();
        QVERIFY2(bytes.size() <= 255, qPrintable(QString::number(bytes.size())));
        QVERIFY(bytes.size() > 245);              // cut near the limit, not far before it
        QCOMPARE(QString::fromUtf8(bytes), name); // no broken character at the cut
        QVERIFY(name.endsWith(QStringLiteral(".mp3")));
        QVERIFY(name.contains(QStringLiteral("[%1]_").arg(index + 1)));
        QVERIFY(name.endsWith(title.left(titleKept) + QStringLiteral(".mp3")));
        QCOMPARE(name.size(),
                 name.indexOf(QStringLiteral("]_")) + 2 + titleKept + 4); // nothing more
        // Names of different sections stay different, and the file can be made.
        QVERIFY(name != SectionAudioFile::FileName(documentName, index + 1, title));
        QTemporaryDir dir;
        QFile file(dir.filePath(name));
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    }

    void shortNamesAreNotCut() {
        QCOMPARE(SectionAudioFile::FileName(QString(200, u'd'), 0, QString(40, u't')),
                 QString(200, u'd') + "[1]_" + QString(40, u't') + ".mp3");
    }

    void sectionAudioPaths() {
        QCOMPARE(SectionAudioFile::Path("/home/u/Texte/", "Kapitel", 2, "Der Anfang"),
                 QStringLiteral("/home/u/Texte/Kapitel[3]_Der_Anfang.mp3"));
        QCOMPARE(SectionAudioFile::WholeTextPath("/home/u/Texte/", "Kapitel"),
                 QStringLiteral("/home/u/Texte/_Kapiteloutput.mp3"));
        // A long name with umlauts is cut in bytes, at a character.
        QCOMPARE(SectionAudioFile::WholeTextPath("/t/", QString(200, u'ä')),
                 QStringLiteral("/t/_") + QString(122, u'ä') + QStringLiteral("output.mp3"));
    }
};

QTEST_GUILESS_MAIN(TestSectionScanner)
#include "tst_sectionscanner.moc"
