#include "app/CommandLine.h"
#include "files/DocumentPath.h"

#include <QDir>
#include <QTest>

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void parse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("loadPath");

        const QString cwd = QDir::currentPath() + QLatin1Char('/');
        const QString prog = QStringLiteral("/usr/bin/sprechwerk");

        QTest::newRow("upper-case extension")
            << QStringList{prog, "/home/u/Texte/Brief.RTF"} << "/home/u/Texte/"
            << "Brief"
            << "/home/u/Texte/Brief.rtf";
        QTest::newRow("mixed-case extension") << QStringList{prog, "/home/u/a.RtF"} << "/home/u/"
                                              << "a"
                                              << "/home/u/a.rtf";
        QTest::newRow("file in the root folder") << QStringList{prog, "/a.rtf"} << "/"
                                                 << "a"
                                                 << "/a.rtf";
        QTest::newRow("bare name is taken in the current folder")
            << QStringList{prog, "Brief.rtf"} << cwd << "Brief" << cwd + "Brief.rtf";
        QTest::newRow("relative folder") << QStringList{prog, "docs/a.rtf"} << cwd + "docs/"
                                         << "a" << cwd + "docs/a.rtf";
        QTest::newRow("relative with dot-dot")
            << QStringList{prog, "docs/../a.rtf"} << cwd << "a" << cwd + "a.rtf";
        QTest::newRow("only the first of two arguments")
            << QStringList{prog, "/a.rtf", "/b.rtf"} << "/"
            << "a"
            << "/a.rtf";
        QTest::newRow("second argument alone is ignored") << QStringList{prog, "", "/b.rtf"} << ""
                                                          << ""
                                                          << "";
        QTest::newRow("other extension ignored") << QStringList{prog, "/home/u/notes.txt"} << ""
                                                 << ""
                                                 << "";
        QTest::newRow("extension not at the end ignored")
            << QStringList{prog, "/home/u/a.rtf.bak"} << ""
            << ""
            << "";
        QTest::newRow("shorter than the extension") << QStringList{prog, "rtf"} << ""
                                                    << ""
                                                    << "";
        QTest::newRow("empty argument") << QStringList{prog, ""} << ""
                                        << ""
                                        << "";
        QTest::newRow("no argument") << QStringList{prog} << ""
                                     << ""
                                     << "";
        QTest::newRow("no program either") << QStringList{} << ""
                                           << ""
                                           << "";
        QTest::newRow("extension alone has no name") << QStringList{prog, ".rtf"} << cwd << ""
                                                     << "";
        QTest::newRow("absolute extension alone has no name")
            << QStringList{prog, "/home/u/.rtf"} << "/home/u/"
            << ""
            << "";
        QTest::newRow("backslash is part of the name")
            << QStringList{prog, "/home/u/C:\\Texte\\Brief.rtf"} << "/home/u/"
            << "C:\\Texte\\Brief"
            << "/home/u/C:\\Texte\\Brief.rtf";
        QTest::newRow("blanks and umlauts")
            << QStringList{prog, "/home/u/Meine Texte/Grüße.rtf"} << "/home/u/Meine Texte/"
            << "Grüße"
            << "/home/u/Meine Texte/Grüße.rtf";
    }

    void parse() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, loadPath);

        const CommandLine::DocumentArgument document = CommandLine::parse(arguments);
        QCOMPARE(document.folder, folder);
        QCOMPARE(document.name, name);
        QCOMPARE(CommandLine::documentPath(document.folder, document.name), loadPath);
    }

    void documentPathNeedsFolderAndName_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::newRow("both") << "/home/u/"
                              << "Brief"
                              << "/home/u/Brief.rtf";
        QTest::newRow("no folder") << ""
                                   << "Brief"
                                   << "";
        QTest::newRow("no name") << "/home/u/"
                                 << ""
                                 << "";
        QTest::newRow("neither") << ""
                                 << ""
                                 << "";
    }

    void documentPathNeedsFolderAndName() {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, path);
        QCOMPARE(CommandLine::documentPath(folder, name), path);
    }

    void documentPathSplit_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::newRow("document") << "/home/u/Brief.rtf"
                                  << "/home/u/"
                                  << "Brief";
        QTest::newRow("dots in the folder") << "/a.b/c.rtf"
                                            << "/a.b/"
                                            << "c";
        // The last four characters go, whatever they are.
        QTest::newRow("longer extension") << "/home/u/notes.text"
                                          << "/home/u/"
                                          << "notes.";
        QTest::newRow("no folder") << "Brief.rtf"
                                   << ""
                                   << "Brief";
        QTest::newRow("folder only") << "/home/u/"
                                     << "/home/u/"
                                     << "";
        QTest::newRow("name shorter than four") << "/a/abc"
                                                << "/a/"
                                                << "";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }

    void documentPathSplit() {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QCOMPARE(DocumentPath::folder(path), folder);
        QCOMPARE(DocumentPath::name(path), name);
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
