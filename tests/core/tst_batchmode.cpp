#include "app/BatchMode.h"
#include "files/DocumentFile.h"
#include "files/RtfWriter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

RichText markup(const QString& source) {
    RichText text;
    CharFormat format;
    for (qsizetype i = 0; i < source.size(); ++i) {
        if (source.mid(i, 2) == QStringLiteral("**")) {
            format.bold = !format.bold;
            ++i;
            continue;
        }
        if (source[i] == u'_') {
            format.italic = !format.italic;
            continue;
        }
        text.append(source[i], format);
    }
    return text;
}

// Runs a batch command and returns its exit code, standard output and error.
struct Outcome {
    int code;
    QByteArray out;
    QByteArray err;
};

Outcome run(const QStringList& arguments) {
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    Outcome result;
    result.code = BatchMode::Run(QStringList{"sprechwerk"} + arguments, out, err);
    for (auto [file, bytes] : {std::pair{out, &result.out}, std::pair{err, &result.err}}) {
        std::fflush(file);
        std::rewind(file);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes->append(buffer, static_cast<qsizetype>(n));
        std::fclose(file);
    }
    return result;
}

} // namespace

class TestBatchMode : public QObject {
    Q_OBJECT

private slots:
    void sectionsAsJson() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Kapitel.rtf"));
        QVERIFY(DocumentFile::Write(path,
                                    RtfWriter::write(markup("Vorwort **Der Anfang** _nova_ "
                                                            "Text **Zwei\nZeilen** mehr")),
                                    {1.25, 0.5}));
        QFile mp3(dir.filePath(QStringLiteral("Kapitel[1]_Der_Anfang.mp3")));
        QVERIFY(mp3.open(QIODevice::WriteOnly));
        mp3.close();

        const Outcome outcome = run({"--sections", path});
        QCOMPARE(outcome.code, 0);
        const QJsonArray sections = QJsonDocument::fromJson(outcome.out).array();
        QCOMPARE(sections.size(), 2);
        const QJsonObject first = sections[0].toObject();
        QCOMPARE(first["index"].toInt(), 1);
        QCOMPARE(first["title"].toString(), QStringLiteral("Der Anfang"));
        QCOMPARE(first["voice"].toString(), QStringLiteral("nova"));
        QCOMPARE(first["speed"].toDouble(), 1.25);
        QCOMPARE(first["file"].toString(), dir.filePath(QStringLiteral("Kapitel[1]_Der_Anfang.mp3")));
        QCOMPARE(first["exists"].toBool(), true);
        const QJsonObject second = sections[1].toObject();
        QCOMPARE(second["title"].toString(), QStringLiteral("Zwei\nZeilen"));
        QVERIFY(outcome.out.contains("Zwei\\nZeilen"));
        QCOMPARE(second["speed"].toDouble(), 0.5);
        QCOMPARE(second["exists"].toBool(), false);
    }

    void unreadableFileFails() {
        const Outcome outcome = run({"--sections", "/nonexistent/x.rtf"});
        QVERIFY(outcome.code != 0);
        QVERIFY(outcome.out.isEmpty());
        QVERIFY(QString::fromUtf8(outcome.err).contains(QStringLiteral("konnte nicht gelesen werden")));
    }
};

QTEST_GUILESS_MAIN(TestBatchMode)
#include "tst_batchmode.moc"
