#include "TestFiles.h"
#include "settings/WindowState.h"

#include <QTemporaryDir>
#include <QTest>

class TestWindowState : public QObject {
    Q_OBJECT
private slots:
    void writesAndReadsBackKeepingOtherEntries() {
        QTemporaryDir dir;
        const QString pref = dir.filePath("pref.ini");
        QVERIFY(writeFile(pref, "[Settings]\nAPI-KEY=sk-1\nPARALLEL=2\n"));
        WindowState state;
        state.geometry = QRect(-20, 35, 1200, 700);
        state.maximized = true;
        state.columns = {44, 40, 120, 70, 50};
        int error = -1;
        QVERIFY(state.Write(pref, &error));
        QCOMPARE(error, 0);
        QCOMPARE(readFile(pref), QByteArray("[Settings]\nAPI-KEY=sk-1\nPARALLEL=2\n\n"
                                            "[Window]\nGEOMETRY=-20,35,1200,700\nMAXIMIZED=1\n"
                                            "COLUMNS=44,40,120,70,50\n"));
        const WindowState read = WindowState::Read(pref);
        QCOMPARE(read.geometry, state.geometry);
        QVERIFY(read.maximized);
        QCOMPARE(read.columns, state.columns);
    }

    void unreadableEntriesAreLeftOut_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QList<int>>("columns");
        QTest::newRow("no file section")
            << QByteArray("[Settings]\nAPI-KEY=x\n") << QRect() << QList<int>();
        QTest::newRow("blanks allowed")
            << QByteArray("[Window]\nGEOMETRY= 1, 2 ,300,400\nCOLUMNS=1, 2\n")
            << QRect(1, 2, 300, 400) << QList<int>{1, 2};
        QTest::newRow("three numbers")
            << QByteArray("[Window]\nGEOMETRY=1,2,3\n") << QRect() << QList<int>();
        QTest::newRow("no number")
            << QByteArray("[Window]\nGEOMETRY=a,2,3,4\nCOLUMNS=5,x\n") << QRect() << QList<int>();
        QTest::newRow("empty size")
            << QByteArray("[Window]\nGEOMETRY=1,2,0,400\n") << QRect() << QList<int>();
        QTest::newRow("huge") << QByteArray("[Window]\nGEOMETRY=1,2,99999999999,400\n") << QRect()
                              << QList<int>();
        QTest::newRow("negative width")
            << QByteArray("[Window]\nCOLUMNS=50,-3,10\n") << QRect() << QList<int>();
    }

    void unreadableEntriesAreLeftOut() {
        QFETCH(QByteArray, content);
        QFETCH(QRect, geometry);
        QFETCH(QList<int>, columns);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("pref.ini"), content));
        const WindowState state = WindowState::Read(dir.filePath("pref.ini"));
        QCOMPARE(state.geometry, geometry);
        QCOMPARE(state.columns, columns);
        QVERIFY(!state.maximized);
    }
};

QTEST_GUILESS_MAIN(TestWindowState)
#include "tst_windowstate.moc"
