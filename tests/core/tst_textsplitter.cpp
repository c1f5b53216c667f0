#include "speech/TextSplitter.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <QTextBoundaryFinder>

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
// sentences, some of them speech in „…“ or »…«.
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
        row("sentence end before a later blank", QStringLiteral("Ja. Nein, das geht nicht."), 12,
            {QStringLiteral("Ja. "), QStringLiteral("Nein, das "), QStringLiteral("geht nicht.")});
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

    // Texts of every kind of piece in random order keep every rule.
    void randomTexts() {
        const QStringList pieces = {
            QStringLiteral("Wort"),        QStringLiteral("Straße"),  QStringLiteral("Öl"),
            QStringLiteral(" "),           QStringLiteral("  "),      QStringLiteral("\n"),
            QStringLiteral("\n\n"),        QStringLiteral("\r\n"),    QStringLiteral("\t"),
            QStringLiteral(". "),          QStringLiteral("! "),      QStringLiteral("… "),
            QStringLiteral("?“ "),         QStringLiteral("«"),       QStringLiteral("😀"),
            QStringLiteral("👍🏽"),    QStringLiteral("a\u0308"), QStringLiteral("\u00A0"),
            QStringLiteral("👩‍💻"), QStringLiteral("x")};
        QRandomGenerator rng(20240611);
        for (int round = 0; round < 3000; ++round) {
            QString text;
            const int count = rng.bounded(60);
            for (int i = 0; i < count; ++i)
                text += pieces[rng.bounded(pieces.size())];
            const int limit = 3 + rng.bounded(30); // every cluster above fits
            const QStringList parts = TextSplitter::Split(text, limit);
            const QString broken = brokenRule(text, limit, parts);
            if (!broken.isEmpty())
                QFAIL(qPrintable(
                    QStringLiteral("%1 (limit %2, text \"%3\")").arg(broken).arg(limit).arg(text)));
        }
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
