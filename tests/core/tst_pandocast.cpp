#include "TestFiles.h"
#include "TestPaths.h"
#include "files/PandocAst.h"
#include "speech/SpeechEngine.h"

#include <QTest>

namespace {

QStringList boldRuns(const RichText& text) {
    QStringList found;
    int at = 0;
    for (const RichText::Run& run : text.runs()) {
        if (run.format.bold)
            found << text.text().mid(at, run.length);
        at += run.length;
    }
    return found;
}

} // namespace

// pandoc's trees as hostile or odd documents make them, read from
// tests/data/pandoc without pandoc itself.
class TestPandocAst : public QObject {
    Q_OBJECT

private slots:
    void oddTrees_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("read");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("contained");

        // 400 headings without text between them are one title, in order;
        // the join appends each heading to the title before.
        QStringList joined;
        for (int i = 0; i < 400; ++i)
            joined << QStringLiteral("T%1").arg(i);
        QTest::newRow("headings in a row")
            << "titles-in-a-row.json" << true
            << QStringList{joined.join(QStringLiteral(" – ")), QStringLiteral("Schluss")}
            << "\nText.\n";
        QTest::newRow("a paragraph 300 block quotes deep")
            << "deep-nesting.json" << true << QStringList{"A", "B"} << "\ninnen\n";
        QTest::newRow("arrays nested deeper than JSON is read")
            << "too-deep.json" << false << QStringList{} << QString();
    }

    void oddTrees() {
        QFETCH(QString, file);
        QFETCH(bool, read);
        QFETCH(QStringList, titles);
        QFETCH(QString, contained);
        QString error;
        const std::optional<RichText> text = PandocAst::ToRichText(
            readFile(testDataPath("pandoc/" + file)), SpeechEngine::KnownVoices(), &error);
        QCOMPARE(bool(text), read);
        if (!text) {
            QVERIFY(error.startsWith(QStringLiteral("Die Ausgabe von pandoc ist kein Dokument")));
            return;
        }
        QCOMPARE(boldRuns(*text), titles);
        QVERIFY2(text->text().contains(contained), qPrintable(text->text().left(200)));
    }
};

QTEST_GUILESS_MAIN(TestPandocAst)
#include "tst_pandocast.moc"
