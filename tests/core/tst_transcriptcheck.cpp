#include "speech/TranscriptCheck.h"

#include <QTest>

#include <initializer_list>
#include <tuple>
#include <utility>

class TestTranscriptCheck : public QObject {
    Q_OBJECT

private slots:
    void matches_data() {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<bool>("match");

        const QString text = QStringLiteral("Der Bär schläft im Öl-Fass.");
        QTest::newRow("same") << text << text << true;
        QTest::newRow("case and punctuation")
            << text << QStringLiteral("der bär SCHLÄFT im öl fass") << true;
        QTest::newRow("white space") << QStringLiteral("  Eins\r\n\tzwei   drei ")
                                     << QStringLiteral("Eins zwei drei") << true;
        QTest::newRow("German quotes") << QStringLiteral("„Hallo“, sagte sie, »komm«.")
                                       << QStringLiteral("\"Hallo\", sagte sie, 'komm'.") << true;
        QTest::newRow("dashes") << QStringLiteral("Heute – nicht morgen — kommt er.")
                                << QStringLiteral("Heute nicht morgen kommt er") << true;
        QTest::newRow("hyphen as a gap")
            << QStringLiteral("E-Mail") << QStringLiteral("E Mail") << true;
        QTest::newRow("apostrophes")
            << QStringLiteral("Wie geht’s?") << QStringLiteral("Wie geht's") << true;
        QTest::newRow("decomposed umlaut")
            << QStringLiteral("Übermut") << QStringLiteral("U\u0308bermut") << true;
        QTest::newRow("capital sharp s")
            << QStringLiteral("STRAẞE") << QStringLiteral("Straße") << true;
        QTest::newRow("both empty") << QString() << QStringLiteral(" ... ") << true;

        QTest::newRow("umlaut is a letter of its own")
            << QStringLiteral("Bär") << QStringLiteral("Bar") << false;
        QTest::newRow("umlaut is not its spelling out")
            << QStringLiteral("Bär") << QStringLiteral("Baer") << false;
        QTest::newRow("a word left out")
            << text << QStringLiteral("Der Bär schläft im Fass.") << false;
        QTest::newRow("an answer instead")
            << QStringLiteral("Wie spät ist es?")
            << QStringLiteral("Es ist leider nicht möglich, die Uhrzeit zu nennen.") << false;
        QTest::newRow("something added")
            << QStringLiteral("Guten Morgen.") << QStringLiteral("Gern: Guten Morgen.") << false;
        QTest::newRow("translated")
            << QStringLiteral("Guten Morgen.") << QStringLiteral("Good morning.") << false;
        QTest::newRow("word order")
            << QStringLiteral("eins zwei") << QStringLiteral("zwei eins") << false;
        QTest::newRow("words run together")
            << QStringLiteral("Haus Tür") << QStringLiteral("Haustür") << false;
        QTest::newRow("nothing spoken") << QStringLiteral("Hallo") << QString() << false;

        // What the text abbreviates or writes in digits, a voice spells out.
        QTest::newRow("spelled out")
            << QStringLiteral("Dr. Weber kam am 3. Mai um 14:30 Uhr, ca. 5 km zu Fuß.")
            << QStringLiteral("Doktor Weber kam am dritten Mai um vierzehn Uhr dreißig, circa "
                              "fünf Kilometer zu Fuß.")
            << true;
        QTest::newRow("a symbol is said")
            << QStringLiteral("Müller & Söhne") << QStringLiteral("Müller Söhne") << false;
        QTest::newRow("another number spelled out")
            << QStringLiteral("Er kam am 3. Mai.") << QStringLiteral("Er kam am vierten Mai.")
            << false;
    }

    void matches() {
        QFETCH(QString, sent);
        QFETCH(QString, transcript);
        QFETCH(bool, match);
        QCOMPARE(TranscriptCheck::Matches(sent, transcript), match);
        QCOMPARE(TranscriptCheck::Matches(transcript, sent), match);
    }

    // How many words differ, and whether that is still a word-for-word
    // reading (one word in fifty).
    void distance_data() {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<int>("distance");
        QTest::addColumn<bool>("verbatim");
        QString hundred;
        for (int i = 0; i < 100; ++i)
            hundred += QStringLiteral("wort%1 ").arg(i);
        const QString oneReplaced =
            QString(hundred).replace(QStringLiteral("wort7 "), QStringLiteral("anders "));
        const QString threeLeftOut = QString(hundred)
                                         .remove(QStringLiteral("wort3 "))
                                         .remove(QStringLiteral("wort50 "))
                                         .remove(QStringLiteral("wort99 "));
        QTest::newRow("same, punctuation aside")
            << QStringLiteral("Der Bär schläft.") << QStringLiteral("der Bär schläft") << 0 << true;
        QTest::newRow("a short text must match")
            << QStringLiteral("Der Bär schläft im Fass.") << QStringLiteral("Der Bär schläft.") << 2
            << false;
        QTest::newRow("something added") << QStringLiteral("Guten Morgen.")
                                         << QStringLiteral("Gern: Guten Morgen.") << 1 << false;
        QTest::newRow("nothing spoken") << QStringLiteral("Hallo") << QString() << 1 << false;
        QTest::newRow("one word in a hundred") << hundred << oneReplaced << 1 << true;
        QTest::newRow("three words in a hundred") << hundred << threeLeftOut << 3 << false;

        // At the threshold, one word in fifty: the words are counted as
        // words, whatever letters they hold (umlauts, ß, letters outside
        // the BMP).
        const auto words = [](int count, const QString& stem) {
            QStringList list;
            for (int i = 0; i < count; ++i)
                list << stem + QString::number(i);
            return list;
        };
        const auto replaced = [](QStringList list, int count, const QString& other) {
            for (int i = 0; i < count; ++i)
                list[i * 7 + 3] = other;
            return list.join(u' ');
        };
        for (const auto& [stem, other, kind] :
             {std::tuple{QStringLiteral("wort"), QStringLiteral("anders"), "ASCII"},
              std::tuple{QStringLiteral("Grüße"), QStringLiteral("Übermaß"), "umlauts and ß"},
              std::tuple{QStringLiteral("a𝔅b"), QStringLiteral("𝔄ndere"),
                         "letters outside the BMP"}}) {
            const QStringList fifty = words(50, stem);
            const QStringList fortyNine = words(49, stem);
            const QStringList hundredWords = words(100, stem);
            QTest::addRow("one word in fifty, %s", kind)
                << fifty.join(u' ') << replaced(fifty, 1, other) << 1 << true;
            QTest::addRow("one word in forty-nine, %s", kind)
                << fortyNine.join(u' ') << replaced(fortyNine, 1, other) << 1 << false;
            QTest::addRow("two words in a hundred, %s", kind)
                << hundredWords.join(u' ') << replaced(hundredWords, 2, other) << 2 << true;
            QTest::addRow("three words in a hundred, %s", kind)
                << hundredWords.join(u' ') << replaced(hundredWords, 3, other) << 3 << false;
        }
        QTest::newRow("an answer instead")
            << QStringLiteral("Wie spät ist es?") << QStringLiteral("Es ist leider nicht möglich.")
            << 5 << false;

        // An ordinary German paragraph (70 words as compared) read as the
        // model says it: word for word, whether it spells out or keeps the
        // digits; one word left out is still within one in fifty, two are
        // not, nor are two other words.
        const QString paragraph = QStringLiteral(
            "Am 3. Oktober 1990 sprach Dr. Weber vor ca. 2.500 Gästen im Rathaus. Er nannte "
            "z. B. die Arbeitslosigkeit, die um 3,5 % gestiegen sei, d. h. stärker als "
            "erwartet. Der Weg vom Bahnhof betrug ca. 5 km, die Feier endete um 14:30 Uhr. "
            "Laut S. 12 des Berichts kostete der Umbau 1,2 Mio. €, inkl. Steuern usw. "
            "Prof. Braun folgte am 4.10. um 9 Uhr.");
        const QString spoken = QStringLiteral(
            "Am dritten Oktober neunzehnhundertneunzig sprach Doktor Weber vor circa "
            "zweitausendfünfhundert Gästen im Rathaus. Er nannte zum Beispiel die "
            "Arbeitslosigkeit, die um drei Komma fünf Prozent gestiegen sei, das heißt stärker "
            "als erwartet. Der Weg vom Bahnhof betrug zirka fünf Kilometer, die Feier endete um "
            "vierzehn Uhr dreißig. Laut Seite zwölf des Berichts kostete der Umbau eins Komma "
            "zwei Millionen Euro, inklusive Steuern und so weiter. Professor Braun folgte am "
            "vierten Oktober um neun Uhr.");
        const auto changed =
            [&spoken](std::initializer_list<std::pair<const char*, const char*>> changes) {
                QString text = spoken;
                for (const auto& [from, to] : changes) {
                    Q_ASSERT(text.contains(QString::fromUtf8(from)));
                    text.replace(QString::fromUtf8(from), QString::fromUtf8(to));
                }
                return text;
            };
        QTest::newRow("a German paragraph spelled out") << paragraph << spoken << 0 << true;
        QTest::newRow("a German paragraph, some digits kept")
            << paragraph
            << changed({{"neunzehnhundertneunzig", "1990"},
                        {"zweitausendfünfhundert", "2.500"},
                        {"drei Komma fünf Prozent", "3,5 %"}})
            << 0 << true;
        QTest::newRow("a German paragraph, one word left out")
            << paragraph << changed({{"vor circa", "vor"}}) << 1 << true;
        QTest::newRow("a German paragraph, two words left out")
            << paragraph << changed({{"vor circa", "vor"}, {"fünf Prozent", "fünf"}}) << 2 << false;
        QTest::newRow("a German paragraph, a number and a title said otherwise")
            << paragraph << changed({{"Am dritten", "Am vierten"}, {"Doktor", "Professor"}}) << 2
            << false;
        QTest::newRow("a German paragraph, a number written otherwise")
            << paragraph << changed({{"zweitausendfünfhundert", "2.600"}, {"Seite zwölf", "S. 13"}})
            << 2 << false;
    }

    void distance() {
        QFETCH(QString, sent);
        QFETCH(QString, transcript);
        QFETCH(int, distance);
        QFETCH(bool, verbatim);
        QCOMPARE(TranscriptCheck::Distance(sent, transcript), distance);
        QCOMPARE(TranscriptCheck::Distance(transcript, sent), distance);
        QCOMPARE(TranscriptCheck::IsVerbatim(distance, sent), verbatim);
    }
};

QTEST_GUILESS_MAIN(TestTranscriptCheck)
#include "tst_transcriptcheck.moc"
