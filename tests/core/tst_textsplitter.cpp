#include "speech/TextSplitter.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QThread>

#include <memory>
#include <vector>

namespace {

qsizetype codePoints(const QString& s) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (!(s[i].isLowSurrogate() && i > 0 && s[i - 1].isHighSurrogate()))
            ++count;
    }
    return count;
}

// What every split must keep, whatever the text. An empty result means all
// rules hold; otherwise it names the first one broken.
QString brokenRule(const QString& text, int limit, const QStringList& parts,
                   bool clustersWhole = true) {
    if (parts.isEmpty())
        return QStringLiteral("no parts");
    if (parts.join(QString()) != text)
        return QStringLiteral("the parts do not join to the text");
    if (parts.size() == 1)
        return {};
    // Only white space may take a part over the limit, and only white space
    // attached to a part with text.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part.trimmed().isEmpty())
            return QStringLiteral("part %1 is only white space").arg(i);
        if (codePoints(part) > limit && codePoints(part.trimmed()) > limit)
            return QStringLiteral("part %1 is over the limit").arg(i);
    }
    // No cut inside a surrogate pair or a grapheme cluster, except inside
    // white space (where \r\n is a cluster the caller trims anyway).
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype at = 0;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        at += parts[i].size();
        if (text[at - 1].isHighSurrogate() && text[at].isLowSurrogate())
            return QStringLiteral("cut %1 splits a surrogate pair").arg(i);
        graphemes.setPosition(at);
        if (clustersWhole && !graphemes.isAtBoundary() &&
            !(text[at - 1].isSpace() && text[at].isSpace()))
            return QStringLiteral("cut %1 splits a grapheme cluster").arg(i);
    }
    return {};
}

// A German chapter of about length characters: paragraphs of a few
// sentences, each starting with a capital, some of them speech in „…“ or
// »…«.
QString germanChapter(qsizetype length, bool paragraphs, quint32 seed) {
    static const QStringList words = {
        QStringLiteral("Müller"),    QStringLiteral("ging"),    QStringLiteral("über"),
        QStringLiteral("die"),       QStringLiteral("Straße"),  QStringLiteral("und"),
        QStringLiteral("sah"),       QStringLiteral("größere"), QStringLiteral("Häuser"),
        QStringLiteral("am"),        QStringLiteral("Fluss"),   QStringLiteral("während"),
        QStringLiteral("Jörg"),      QStringLiteral("früh"),    QStringLiteral("schläft"),
        QStringLiteral("Begrüßung"), QStringLiteral("Äpfel"),   QStringLiteral("Öfen")};
    static const QStringList ends = {QStringLiteral("."), QStringLiteral("!"), QStringLiteral("?"),
                                     QStringLiteral("…")};
    QRandomGenerator rng(seed);
    QString text;
    while (text.size() < length) {
        const int sentences = 3 + rng.bounded(10);
        for (int s = 0; s < sentences; ++s) {
            QString sentence;
            const int count = 4 + rng.bounded(14);
            for (int w = 0; w < count; ++w) {
                if (w > 0)
                    sentence += u' ';
                sentence += words[rng.bounded(words.size())];
            }
            sentence[0] = sentence[0].toUpper(); // as German sentences start
            sentence += ends[rng.bounded(ends.size())];
            const int kind = rng.bounded(6);
            if (kind == 0)
                sentence = u'„' + sentence + u'“';
            else if (kind == 1)
                sentence = u'»' + sentence + u'«';
            text += sentence;
            if (s + 1 < sentences)
                text += u' ';
        }
        text += paragraphs ? QStringLiteral("\n\n") : QStringLiteral(" ");
    }
    return text;
}

QString readTestFile(const QString& name) {
    QFile file(QStringLiteral(TEST_DATA_DIR "/text/") + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Where parts begin after the first: the UTF-16 offsets of the cuts.
QList<qsizetype> cutOffsets(const QStringList& parts) {
    QList<qsizetype> cuts;
    qsizetype at = 0;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        cuts << (at += parts[i].size());
    return cuts;
}

// A German chapter of about length characters, its sentences full of
// abbreviations, ordinals, dates and numbers, one paragraph or paragraphs of
// one to eight sentences; and where each sentence and each paragraph ends:
// the offset after the blank or line end that follows it, or the text's
// end. Every sentence starts with a word sentences usually start with, so
// that one after a number ("Er wurde 30.") still starts a sentence.
struct GermanChapter {
    QString text;
    QList<qsizetype> sentenceEnds;
    QList<qsizetype> paragraphEnds;
};

GermanChapter germanSentences(qsizetype length, quint32 seed, bool paragraphs = false) {
    static const QStringList sentences = {
        QStringLiteral("Dann kam Dr. Weber am 3. Oktober 1990 nach Hause."),
        QStringLiteral("Er las z.\u00A0B. bei Prof. Müller auf S. 12 nach."),
        QStringLiteral("Die Firma Müller & Co. KG zahlte ca. 5 Mio. Euro."),
        QStringLiteral("Im 19. Jh. entstand hier u. a. eine Fabrik."),
        QStringLiteral("Sie wohnte in der Goethestr. 7 im 4. Stock."),
        QStringLiteral("Danach kamen Äpfel, Birnen usw. auf den Tisch."),
        QStringLiteral("Er wurde 30."),
        QStringLiteral("„Wohin gehen Sie?“, fragte Fr. Berger."),
        QStringLiteral("Das war im Jan. 2000, d. h. vor langer Zeit."),
        QStringLiteral("Am 1. Mai sah er Nr. 7 der Reihe, vgl. Abb. 3."),
        QStringLiteral("Doch Hr. Schulze blieb bis zum 24. Dezember."),
        QStringLiteral("Es war älter als der Herr."),
        QStringLiteral("Er kam."),
        QStringLiteral("Wir fuhren ca. 5 km weit."),
        QStringLiteral("Er kaufte Brot, Milch usw."),
        QStringLiteral("Sie lebte im 19. Jh."),
        QStringLiteral("Ich zahlte 10\u00A0000 Euro."),
        QStringLiteral("Er zögerte…"),
        QStringLiteral("Nun las er Johann S. Bachs Briefe vom 2. Mai."),
        QStringLiteral("Sie schwieg; er wartete – lange."),
    };
    QRandomGenerator rng(seed);
    GermanChapter chapter;
    int left = 0; // sentences left in the paragraph
    while (chapter.text.size() < length) {
        if (!chapter.text.isEmpty()) {
            const bool paragraphEnd = paragraphs && left == 0;
            chapter.text += paragraphEnd ? u'\n' : u' ';
            chapter.sentenceEnds << chapter.text.size();
            if (paragraphEnd)
                chapter.paragraphEnds << chapter.text.size();
        }
        if (left == 0)
            left = 1 + rng.bounded(8);
        --left;
        chapter.text += sentences[rng.bounded(sentences.size())];
    }
    chapter.sentenceEnds << chapter.text.size();
    chapter.paragraphEnds << chapter.text.size();
    return chapter;
}

bool endsSentence(const QString& part) {
    const QString t = part.trimmed();
    return t.endsWith(u'.') || t.endsWith(u'!') || t.endsWith(u'?') || t.endsWith(u'…') ||
           t.endsWith(u'“') || t.endsWith(u'«');
}

} // namespace

class TestTextSplitter : public QObject {
    Q_OBJECT
private slots:
    void split_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("clustersWhole");

        auto row = [](const char* name, const QString& text, int limit, const QStringList& expected,
                      bool clustersWhole = true) {
            QTest::newRow(name) << text << limit << expected << clustersWhole;
        };
        const QString hello = QStringLiteral("Hallo Welt.");
        row("within the limit", hello, 20, {hello});
        row("exactly the limit", hello, 11, {hello});
        row("empty text", QString(), 5, {QString()});
        row("limit below one", hello, 0, {hello});

        // Paragraphs first, as many as fit.
        row("paragraphs", QStringLiteral("Erster Absatz.\n\nZweiter Absatz."), 20,
            {QStringLiteral("Erster Absatz.\n\n"), QStringLiteral("Zweiter Absatz.")});
        row("paragraphs packed", QStringLiteral("Eins.\nZwei.\nDrei.\nVier."), 12,
            {QStringLiteral("Eins.\nZwei.\n"), QStringLiteral("Drei.\nVier.")});
        row("paragraph end before a later sentence end", QStringLiteral("Kurz.\nEins. Zwei. Drei."),
            14,
            {QStringLiteral("Kurz.\n"), QStringLiteral("Eins. Zwei. "), QStringLiteral("Drei.")});
        row("CR LF paragraphs", QStringLiteral("Eins.\r\nZwei.\r\nDrei."), 8,
            {QStringLiteral("Eins.\r\n"), QStringLiteral("Zwei.\r\n"), QStringLiteral("Drei.")});
        row("paragraph separator", QStringLiteral("Eins.\u2029Zwei."), 7,
            {QStringLiteral("Eins.\u2029"), QStringLiteral("Zwei.")});

        // Sentences inside a paragraph that is too long.
        row("sentences", QStringLiteral("Das ist gut. Das ist schlecht. Ende"), 20,
            {QStringLiteral("Das ist gut. "), QStringLiteral("Das ist schlecht. "),
             QStringLiteral("Ende")});
        // The white space right after the window still counts as a place to
        // end, ahead of any blank inside the window.
        row("sentence ends exactly at the limit", QStringLiteral("Ja, gut. Weiter"), 8,
            {QStringLiteral("Ja, gut."), QStringLiteral(" Weiter")});
        row("paragraph ends exactly at the limit", QStringLiteral("Ja, gut\nWeiter"), 7,
            {QStringLiteral("Ja, gut"), QStringLiteral("\nWeiter")});
        row("sentence end before a later comma and blank",
            QStringLiteral("Ja. Nein, das geht nicht."), 12,
            {QStringLiteral("Ja. "), QStringLiteral("Nein, "), QStringLiteral("das geht "),
             QStringLiteral("nicht.")});
        row("exclamation, question, ellipsis", QStringLiteral("Halt! Wer da? Nun… gut."), 8,
            {QStringLiteral("Halt! "), QStringLiteral("Wer da? "), QStringLiteral("Nun… "),
             QStringLiteral("gut.")});
        row("closing quotes", QStringLiteral("„Komm!“ Er ging. »Wohin?« Sie blieb."), 12,
            {QStringLiteral("„Komm!“ "), QStringLiteral("Er ging. "), QStringLiteral("»Wohin?« "),
             QStringLiteral("Sie blieb.")});
        row("full stop without a blank after it", QStringLiteral("Ende.Anfang"), 6,
            {QStringLiteral("Ende.A"), QStringLiteral("nfang")});

        // Words, then hard cuts.
        row("blanks", QStringLiteral("eins zwei drei vier"), 10,
            {QStringLiteral("eins zwei "), QStringLiteral("drei vier")});
        row("no-break space holds", QStringLiteral("Seite\u00A012345"), 8,
            {QStringLiteral("Seite\u00A012"), QStringLiteral("345")});
        // The narrow no-break space and the figure space hold a number's
        // groups together as well: the part ends at the blank before it.
        row("narrow no-break space holds a number",
            QStringLiteral("zahlte 10\u202F000\u202F000 Euro"), 12,
            {QStringLiteral("zahlte "), QStringLiteral("10\u202F000\u202F000 "),
             QStringLiteral("Euro")});
        row("figure space holds a number", QStringLiteral("zahlte 10\u2007000\u2007000 Euro"), 12,
            {QStringLiteral("zahlte "), QStringLiteral("10\u2007000\u2007000 "),
             QStringLiteral("Euro")});
        row("hard cuts", QStringLiteral("abcdefghij"), 4,
            {QStringLiteral("abcd"), QStringLiteral("efgh"), QStringLiteral("ij")});
        row("limit one", QStringLiteral("ab c"), 1,
            {QStringLiteral("a"), QStringLiteral("b "), QStringLiteral("c")});

        // Characters, not UTF-16 units, and never half of one.
        row("umlauts", QStringLiteral("Größe Übermaß"), 6,
            {QStringLiteral("Größe "), QStringLiteral("Überma"), QStringLiteral("ß")});
        row("emoji counts once", QStringLiteral("ab😀cd"), 3,
            {QStringLiteral("ab😀"), QStringLiteral("cd")});
        row("surrogate pairs stay whole", QStringLiteral("😀😀😀😀😀"), 2,
            {QStringLiteral("😀😀"), QStringLiteral("😀😀"), QStringLiteral("😀")});
        row("combining mark stays with its letter", QStringLiteral("ba\u0308c"), 2,
            {QStringLiteral("b"), QStringLiteral("a\u0308"), QStringLiteral("c")});
        row("modifier stays with its emoji", QStringLiteral("ab👍🏽cd"), 3,
            {QStringLiteral("ab"), QStringLiteral("👍🏽c"), QStringLiteral("d")});
        row("cluster longer than the limit", QStringLiteral("e\u0301\u0301\u0301x"), 2,
            {QStringLiteral("e\u0301"), QStringLiteral("\u0301\u0301"), QStringLiteral("x")},
            false);

        // White space never makes a part of its own.
        row("trailing white space", QStringLiteral("Wort\n\n\n\n\n\n"), 4,
            {QStringLiteral("Wort\n\n\n\n\n\n")});
        row("leading white space", QStringLiteral("      Hallo"), 3,
            {QStringLiteral("      Hal"), QStringLiteral("lo")});
        row("only white space", QStringLiteral("\n\n\n\n\n"), 2, {QStringLiteral("\n\n\n\n\n")});
    }

    void split() {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QStringList, expected);
        QFETCH(bool, clustersWhole);
        const QStringList parts = TextSplitter::Split(text, limit);
        QCOMPARE(brokenRule(text, limit, parts, clustersWhole), QString());
        QCOMPARE(parts, expected);
    }

    // Texts of every kind of piece in random order keep every rule, in both
    // splitters.
    void randomTexts_data() {
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("white space, marks, clusters") << QStringList{
            QStringLiteral("Wort"),        QStringLiteral("Straße"),  QStringLiteral("Öl"),
            QStringLiteral(" "),           QStringLiteral("  "),      QStringLiteral("\n"),
            QStringLiteral("\n\n"),        QStringLiteral("\r\n"),    QStringLiteral("\t"),
            QStringLiteral(". "),          QStringLiteral("! "),      QStringLiteral("… "),
            QStringLiteral("?“ "),         QStringLiteral("«"),       QStringLiteral("😀"),
            QStringLiteral("👍🏽"),    QStringLiteral("a\u0308"), QStringLiteral("\u00A0"),
            QStringLiteral("👩‍💻"), QStringLiteral("x")};
        // What the German rules look at, in every order and at the text's
        // edges: dotted words, numbers, openers, no-break spaces.
        QTest::newRow("abbreviations, numbers, quotes") << QStringList{
            QStringLiteral("Dr."),    QStringLiteral("3."),   QStringLiteral("z."),
            QStringLiteral("B."),     QStringLiteral("v."),   QStringLiteral("Chr."),
            QStringLiteral("Dann"),   QStringLiteral("dann"), QStringLiteral("Tag"),
            QStringLiteral("."),      QStringLiteral("…"),    QStringLiteral("?"),
            QStringLiteral(","),      QStringLiteral(";"),    QStringLiteral("–"),
            QStringLiteral("„"),      QStringLiteral("“"),    QStringLiteral("("),
            QStringLiteral(" "),      QStringLiteral("\n"),   QStringLiteral("\u00A0"),
            QStringLiteral("\u202F"), QStringLiteral("1990"), QStringLiteral("S")};
    }

    void randomTexts() {
        QFETCH(QStringList, pieces);
        QRandomGenerator rng(20240611);
        for (int round = 0; round < 3000; ++round) {
            QString text;
            const int count = rng.bounded(60);
            for (int i = 0; i < count; ++i)
                text += pieces[rng.bounded(pieces.size())];
            const int limit = 3 + rng.bounded(30); // every cluster above fits
            for (const bool german : {true, false}) {
                const QStringList parts = german ? TextSplitter::Split(text, limit)
                                                 : TextSplitter::SplitLikeVersion1(text, limit);
                const QString broken = brokenRule(text, limit, parts);
                if (!broken.isEmpty())
                    QFAIL(qPrintable(QStringLiteral("%1 (%2, limit %3, text \"%4\")")
                                         .arg(broken, german ? "Split" : "SplitLikeVersion1")
                                         .arg(limit)
                                         .arg(text)));
            }
        }
    }

    // German texts where a dot ends no sentence: the parts end where the
    // sentences do. Beside them the cuts of files tagged before the German
    // rules, which ended parts inside a sentence.
    void german_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("expectedVersion1");
        auto row = [](const char* name, const QString& text, int limit, const QStringList& expected,
                      const QStringList& version1) {
            QTest::newRow(name) << text << limit << expected << version1;
        };
        // Abbreviations, from ICU's list for German ...
        row("Dr. Weber", QStringLiteral("Ich ging heim. Dort wartete Dr. Weber auf mich."), 32,
            {QStringLiteral("Ich ging heim. "), QStringLiteral("Dort wartete Dr. Weber auf mich.")},
            {QStringLiteral("Ich ging heim. Dort wartete Dr. "),
             QStringLiteral("Weber auf mich.")});
        row("z. B.", QStringLiteral("Es gibt Obst. Wir essen z. B. Äpfel und Birnen."), 35,
            {QStringLiteral("Es gibt Obst. "), QStringLiteral("Wir essen z. B. Äpfel und Birnen.")},
            {QStringLiteral("Es gibt Obst. Wir essen z. B. "),
             QStringLiteral("Äpfel und Birnen.")});
        row("inside z. B.", QStringLiteral("Es gibt Obst. Wir essen z. B. Äpfel und Birnen."), 27,
            {QStringLiteral("Es gibt Obst. "), QStringLiteral("Wir essen z. B. Äpfel und "),
             QStringLiteral("Birnen.")},
            {QStringLiteral("Es gibt Obst. Wir essen z. "),
             QStringLiteral("B. Äpfel und Birnen.")});
        row("Nr. 7", QStringLiteral("Wir wohnen hier. Das Haus Nr. 7 ist unseres."), 30,
            {QStringLiteral("Wir wohnen hier. "), QStringLiteral("Das Haus Nr. 7 ist unseres.")},
            {QStringLiteral("Wir wohnen hier. Das Haus Nr. "), QStringLiteral("7 ist unseres.")});
        row("Müller & Co. KG", QStringLiteral("Er ging zur Bank. Die Müller & Co. KG zahlte gut."),
            36,
            {QStringLiteral("Er ging zur Bank. "),
             QStringLiteral("Die Müller & Co. KG zahlte gut.")},
            {QStringLiteral("Er ging zur Bank. Die Müller & Co. "),
             QStringLiteral("KG zahlte gut.")});
        row("Mio. Euro", QStringLiteral("Das kostet Geld. Es waren ca. 5 Mio. Euro im Jahr."), 38,
            {QStringLiteral("Das kostet Geld. "),
             QStringLiteral("Es waren ca. 5 Mio. Euro im Jahr.")},
            {QStringLiteral("Das kostet Geld. Es waren ca. 5 Mio. "),
             QStringLiteral("Euro im Jahr.")});
        row("v. Chr.", QStringLiteral("Rom ist alt. Es wurde 753 v. Chr. gegründet."), 29,
            {QStringLiteral("Rom ist alt. "), QStringLiteral("Es wurde 753 "),
             QStringLiteral("v. Chr. gegründet.")},
            {QStringLiteral("Rom ist alt. Es wurde 753 v. "), QStringLiteral("Chr. gegründet.")});
        // ... and our own.
        row("Prof. Müller", QStringLiteral("Er war krank. Dann kam Prof. Müller vorbei."), 30,
            {QStringLiteral("Er war krank. "), QStringLiteral("Dann kam Prof. Müller vorbei.")},
            {QStringLiteral("Er war krank. Dann kam Prof. "), QStringLiteral("Müller vorbei.")});
        row("ca. 5 km", QStringLiteral("Das ist weit. Wir liefen ca. 5 km bis zum See."), 33,
            {QStringLiteral("Das ist weit. "), QStringLiteral("Wir liefen ca. 5 km bis zum See.")},
            {QStringLiteral("Das ist weit. Wir liefen ca. "), QStringLiteral("5 km bis zum See.")});
        row("ca. 5 Kilometer",
            QStringLiteral("Das ist weit. Wir liefen ca. 5 Kilometer bis zum See."), 40,
            {QStringLiteral("Das ist weit. "),
             QStringLiteral("Wir liefen ca. 5 Kilometer bis zum See.")},
            {QStringLiteral("Das ist weit. Wir liefen ca. "),
             QStringLiteral("5 Kilometer bis zum See.")});
        row("S. 12", QStringLiteral("Lies das nach. Es steht auf S. 12 des Buches."), 34,
            {QStringLiteral("Lies das nach. "), QStringLiteral("Es steht auf S. 12 des Buches.")},
            {QStringLiteral("Lies das nach. Es steht auf S. "), QStringLiteral("12 des Buches.")});
        row("an initial", QStringLiteral("Er spielte Bach. Johann S. Bach schrieb viel."), 28,
            {QStringLiteral("Er spielte Bach. "), QStringLiteral("Johann S. Bach schrieb viel.")},
            {QStringLiteral("Er spielte Bach. Johann S. "), QStringLiteral("Bach schrieb viel.")});
        row("usw. in a sentence",
            QStringLiteral("Wir kauften ein. Äpfel, Birnen usw. lagen im Korb."), 38,
            {QStringLiteral("Wir kauften ein. "),
             QStringLiteral("Äpfel, Birnen usw. lagen im Korb.")},
            {QStringLiteral("Wir kauften ein. Äpfel, Birnen usw. "),
             QStringLiteral("lagen im Korb.")});
        row("no-break space in z. B.",
            QStringLiteral("Es gibt Obst. Wir essen z.\u00A0B. Äpfel und Birnen."), 33,
            {QStringLiteral("Es gibt Obst. "),
             QStringLiteral("Wir essen z.\u00A0B. Äpfel und Birnen.")},
            {QStringLiteral("Es gibt Obst. Wir essen z.\u00A0B. "),
             QStringLiteral("Äpfel und Birnen.")});
        // Ordinals and dates.
        row("am 3. Oktober 1990",
            QStringLiteral("Es war Herbst. Am 3. Oktober 1990 feierten alle."), 33,
            {QStringLiteral("Es war Herbst. "),
             QStringLiteral("Am 3. Oktober 1990 feierten alle.")},
            {QStringLiteral("Es war Herbst. Am 3. "),
             QStringLiteral("Oktober 1990 feierten alle.")});
        row("im 19. Jh. entstand",
            QStringLiteral("Die Stadt ist alt. Im 19. Jh. entstand die Fabrik."), 31,
            {QStringLiteral("Die Stadt ist alt. "),
             QStringLiteral("Im 19. Jh. entstand die Fabrik.")},
            {QStringLiteral("Die Stadt ist alt. Im 19. Jh. "),
             QStringLiteral("entstand die Fabrik.")});
        row("am 3. Tag", QStringLiteral("Sie feierten. Am 3. Tag ging er."), 20,
            {QStringLiteral("Sie feierten. "), QStringLiteral("Am 3. Tag ging er.")},
            {QStringLiteral("Sie feierten. Am 3. "), QStringLiteral("Tag ging er.")});
        // A sentence ending in a number before a usual sentence start, and
        // after "Jh." before a capital, still ends.
        row("a number before Dann", QStringLiteral("Er wurde 30. Dann zog er am 3. Mai fort."), 30,
            {QStringLiteral("Er wurde 30. "), QStringLiteral("Dann zog er am 3. Mai fort.")},
            {QStringLiteral("Er wurde 30. Dann zog er am 3."), QStringLiteral(" Mai fort.")});
        row("Jh. before a capital",
            QStringLiteral("Wir lesen Dr. Webers Buch. Im 19. Jh. Die Fabriken wuchsen."), 45,
            {QStringLiteral("Wir lesen Dr. Webers Buch. Im 19. Jh. "),
             QStringLiteral("Die Fabriken wuchsen.")},
            {QStringLiteral("Wir lesen Dr. Webers Buch. Im 19. Jh. "),
             QStringLiteral("Die Fabriken wuchsen.")});
        // Words that merely end like an abbreviation ("am.", "b.", "r.")
        // end their sentence, ahead of a later blank.
        {
            const QStringList sentences = {
                QStringLiteral("Sie kam. "),  QStringLiteral("Dann ging er. "),
                QStringLiteral("Er blieb. "), QStringLiteral("Dann kam sie. "),
                QStringLiteral("Die Uhr. "),  QStringLiteral("Sie schlug zwölf.")};
            row("words ending like abbreviations", sentences.join(QString()), 18, sentences,
                sentences);
        }
        // A sentence longer than the limit without a clause mark: not cut
        // right after "Prof.", where an engine would hear a full stop.
        row("blank before an abbreviation",
            QStringLiteral("Er sprach mit Dr. Weber und Prof. Müller lange."), 34,
            {QStringLiteral("Er sprach mit Dr. Weber und "), QStringLiteral("Prof. Müller lange.")},
            {QStringLiteral("Er sprach mit Dr. Weber und Prof. "),
             QStringLiteral("Müller lange.")});
        // Clauses, when a sentence is longer than the limit: a semicolon
        // before a later comma, a comma before a later blank.
        row("semicolon, comma, blank",
            QStringLiteral("Er kam spät, müde und hungrig; niemand wartete auf ihn, keiner "
                           "rief, alles war still."),
            50,
            {QStringLiteral("Er kam spät, müde und hungrig; "),
             QStringLiteral("niemand wartete auf ihn, keiner rief, "),
             QStringLiteral("alles war still.")},
            {QStringLiteral("Er kam spät, müde und hungrig; niemand wartete auf"),
             QStringLiteral(" ihn, keiner rief, alles war still.")});
        row("colon and dash",
            QStringLiteral(
                "Er sagte nur eines: Morgen geht es weiter – ganz sicher und sehr bald."),
            40,
            {QStringLiteral("Er sagte nur eines: "), QStringLiteral("Morgen geht es weiter – "),
             QStringLiteral("ganz sicher und sehr bald.")},
            {QStringLiteral("Er sagte nur eines: Morgen geht es "),
             QStringLiteral("weiter – ganz sicher und sehr bald.")});
        // Speech goes on in lower case: its '?' ends a clause, not the
        // sentence, so a later sentence end wins.
        row("question before lower case", QStringLiteral("Er kam. „Wohin?“ fragte sie ihn leise."),
            30, {QStringLiteral("Er kam. "), QStringLiteral("„Wohin?“ fragte sie ihn leise.")},
            {QStringLiteral("Er kam. „Wohin?“ "), QStringLiteral("fragte sie ihn leise.")});
        // A paragraph end still wins over a later sentence end.
        row("paragraph end first",
            QStringLiteral("Am 3. Oktober war Feiertag.\nDr. Weber schlief. Er war müde."), 50,
            {QStringLiteral("Am 3. Oktober war Feiertag.\n"),
             QStringLiteral("Dr. Weber schlief. Er war müde.")},
            {QStringLiteral("Am 3. Oktober war Feiertag.\n"),
             QStringLiteral("Dr. Weber schlief. Er war müde.")});
    }

    void german() {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, expectedVersion1);
        const QStringList parts = TextSplitter::Split(text, limit);
        QCOMPARE(brokenRule(text, limit, parts), QString());
        QCOMPARE(parts, expected);
        QCOMPARE(TextSplitter::SplitLikeVersion1(text, limit), expectedVersion1);
    }

    // The cuts of files tagged before the German rules, as that splitter made
    // them: after "Dr.", "z. B." and "am 3." where those were the last dots.
    void splitLikeVersion1_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("title and date")
            << QStringLiteral("Dr. Weber kam am 3. Oktober 1990 nach Hause. Er war müde.") << 30
            << QStringList{QStringLiteral("Dr. Weber kam am 3. "),
                           QStringLiteral("Oktober 1990 nach Hause. "),
                           QStringLiteral("Er war müde.")};
        QTest::newRow("abbreviations")
            << QStringLiteral("Wir sahen z. B. Prof. Müller bei Müller & Co. KG.") << 24
            << QStringList{QStringLiteral("Wir sahen z. B. Prof. "),
                           QStringLiteral("Müller bei Müller & Co. "), QStringLiteral("KG.")};
        QTest::newRow("ordinal, page, number")
            << QStringLiteral(
                   "Im 19. Jh. entstand ca. 5 km weiter auf S. 12 die Nr. 7 usw. und mehr.")
            << 28
            << QStringList{QStringLiteral("Im 19. Jh. entstand ca. "),
                           QStringLiteral("5 km weiter auf S. "),
                           QStringLiteral("12 die Nr. 7 usw. und mehr.")};
        QTest::newRow("speech, ellipsis, a number at the end")
            << QStringLiteral("„Wohin?“ fragte er. Nun… gut. Er wurde 30. Dann ging er.") << 22
            << QStringList{QStringLiteral("„Wohin?“ fragte er. "),
                           QStringLiteral("Nun… gut. Er wurde 30."),
                           QStringLiteral(" Dann ging er.")};
    }

    void splitLikeVersion1() {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QStringList, expected);
        const QStringList parts = TextSplitter::SplitLikeVersion1(text, limit);
        QCOMPARE(brokenRule(text, limit, parts), QString());
        QCOMPARE(parts, expected);
    }

    // A chapter full of abbreviations, ordinals and dates keeps the cuts
    // that splitter made at every limit recorded beside it.
    void chapterLikeVersion1() {
        const QString text = readTestFile(QStringLiteral("kapitel_abkuerzungen.txt"));
        const QStringList lines = readTestFile(QStringLiteral("kapitel_abkuerzungen.cuts_v1.tsv"))
                                      .split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(text.size() > 3000);
        int limits = 0;
        for (const QString& line : lines) {
            if (line.startsWith(u'#'))
                continue;
            const QStringList fields = line.split(u'\t');
            QCOMPARE(fields.size(), 2);
            const int limit = fields[0].toInt();
            QList<qsizetype> expected;
            for (const QString& offset : fields[1].split(u' '))
                expected << offset.toLongLong();
            QCOMPARE(cutOffsets(TextSplitter::SplitLikeVersion1(text, limit)), expected);
            ++limits;
        }
        QCOMPARE(limits, 5);
    }

    // German chapters of short sentences: every part ends where a
    // paragraph does, else where a sentence does (not after "Dr.", "z. B.",
    // "am 3." ...), and holds as many whole paragraphs, else sentences, as
    // fit.
    void germanChapters_data() {
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("paragraphs");
        for (const bool paragraphs : {false, true}) {
            for (const int limit : {60, 75, 100, 150, 250, 600})
                QTest::addRow("%s, limit %d", paragraphs ? "paragraphs" : "one paragraph", limit)
                    << limit << paragraphs;
        }
    }

    void germanChapters() {
        QFETCH(int, limit);
        QFETCH(bool, paragraphs);
        // Whether the end of a sentence or paragraph (the offset after its
        // blank) after offset cut fits a part from start.
        auto fits = [limit](const QString& text, qsizetype start, qsizetype end) {
            return (end == text.size() ? end : end - 1) - start <= limit;
        };
        auto nextAfter = [](const QList<qsizetype>& ends, qsizetype cut) {
            return *std::upper_bound(ends.begin(), ends.end(), cut + 1);
        };
        for (quint32 seed = 1; seed <= 20; ++seed) {
            const GermanChapter chapter = germanSentences(5000, seed, paragraphs);
            const QString& text = chapter.text;
            const QStringList parts = TextSplitter::Split(text, limit);
            QCOMPARE(brokenRule(text, limit, parts), QString());
            qsizetype start = 0;
            for (const qsizetype cut : cutOffsets(parts)) {
                const QString where = QStringLiteral("seed %1, cut at %2: \"%3|%4\"")
                                          .arg(seed)
                                          .arg(cut)
                                          .arg(text.mid(cut - 30, 30), text.mid(cut, 20));
                // At the blank after a sentence, or before it when the
                // sentence fills the part exactly.
                const qsizetype end = chapter.sentenceEnds.contains(cut) ? cut : cut + 1;
                QVERIFY2(chapter.sentenceEnds.contains(end), qPrintable(where));
                const bool paragraphEnd = chapter.paragraphEnds.contains(end);
                QVERIFY2(!fits(text, start, nextAfter(chapter.paragraphEnds, cut)),
                         qPrintable(QStringLiteral("room for a paragraph, ") + where));
                if (!paragraphEnd) {
                    QVERIFY2(std::none_of(chapter.paragraphEnds.begin(),
                                          chapter.paragraphEnds.end(),
                                          [&](qsizetype p) { return p - 1 > start && p <= cut; }),
                             qPrintable(QStringLiteral("a paragraph end before, ") + where));
                    QVERIFY2(!fits(text, start, nextAfter(chapter.sentenceEnds, cut)),
                             qPrintable(QStringLiteral("room for a sentence, ") + where));
                }
                start = cut;
            }
        }
    }

    // Engines split on several threads at once; each gets the cuts one
    // thread alone gets.
    void splitOnManyThreads() {
        const GermanChapter chapter = germanSentences(60000, 99);
        const QStringList alone = TextSplitter::Split(chapter.text, 600);
        QVERIFY(alone.size() > 50);
        std::vector<QStringList> results(8);
        std::vector<std::unique_ptr<QThread>> threads;
        for (QStringList& result : results) {
            threads.emplace_back(QThread::create([&chapter, &result] {
                for (int round = 0; round < 5; ++round)
                    result = TextSplitter::Split(chapter.text, 600);
            }));
            threads.back()->start();
        }
        for (const auto& thread : threads)
            QVERIFY(thread->wait(60000));
        for (const QStringList& result : results)
            QCOMPARE(result, alone);
    }

    // A chapter of ordinary paragraphs: every part holds whole paragraphs,
    // as many as fit.
    void chapterOfParagraphs() {
        const int limit = 4096;
        const QString text = germanChapter(40000, true, 7);
        QVERIFY(text.size() >= 40000);
        const QStringList parts = TextSplitter::Split(text, limit);
        QCOMPARE(brokenRule(text, limit, parts), QString());
        QVERIFY(parts.size() >= 10);
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            QVERIFY2(parts[i].endsWith(u'\n'), qPrintable(QString::number(i)));
            const QString& next = parts[i + 1];
            const qsizetype paragraphEnd = next.indexOf(QStringLiteral("\n\n")) + 2;
            QVERIFY(paragraphEnd >= 2);
            QVERIFY2(codePoints(parts[i]) + paragraphEnd > limit,
                     qPrintable(QStringLiteral("part %1 had room for the next paragraph").arg(i)));
        }
    }

    // A chapter that is one long paragraph: every part holds whole sentences,
    // as many as fit.
    void chapterOfOneParagraph() {
        const int limit = 4096;
        const QString text = germanChapter(40000, false, 11);
        const QStringList parts = TextSplitter::Split(text, limit);
        QCOMPARE(brokenRule(text, limit, parts), QString());
        QVERIFY(parts.size() >= 10);
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            QVERIFY2(endsSentence(parts[i]) && parts[i].endsWith(u' '),
                     qPrintable(parts[i].right(20)));
            // The next sentence ends at the next sentence end with a blank after it.
            const QString& next = parts[i + 1];
            qsizetype sentenceEnd = -1;
            for (qsizetype k = 0; k + 1 < next.size() && sentenceEnd < 0; ++k) {
                if (next[k + 1] == u' ' && endsSentence(next.left(k + 1)))
                    sentenceEnd = k + 2;
            }
            if (sentenceEnd > 0)
                QVERIFY2(codePoints(parts[i]) + sentenceEnd > limit,
                         qPrintable(QStringLiteral("part %1 had room for a sentence").arg(i)));
        }
    }
};

QTEST_APPLESS_MAIN(TestTextSplitter)
#include "tst_textsplitter.moc"
