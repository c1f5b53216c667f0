// The window fits the screen: a place and size kept at another desktop
// font or scale come back inside the screen's available area, the title
// bar included. Runs on a 1600 x 1000 screen with a larger desktop font
// (QT_FONT_DPI=144), where Qt draws everything half as large again: the
// 1600 x 975 window kept at the usual font would be 2400 x 1463 pixels.
#include "EnvGuard.h"
#include "TestFiles.h"
#include "WindowControls.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"

#include <QApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestScreenFit : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<EnvGuard> config;

    QString prefPath() const { return dir->filePath(QStringLiteral("config/sprechwerk/pref.ini")); }

    static QRect area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

private slots:
    void initTestCase() {
        // What the test is about: the screen's pixels are more than its
        // logical size.
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.5);
        QCOMPARE(area().size(), QSize(1067, 667));
    }

    void init() {
        DialogSeam::Reset();
        DialogSeam::SetAnswering(true);
        qputenv("XDG_DATA_HOME", QByteArray("/nonexistent/data"));
        dir = std::make_unique<QTemporaryDir>();
        config = std::make_unique<EnvGuard>(
            "XDG_CONFIG_HOME", QFile::encodeName(dir->filePath(QStringLiteral("config"))));
    }

    void cleanup() {
        QCOMPARE(DialogSeam::PendingAnswers(), 0);
        config.reset();
        dir.reset();
    }

    // geometry: what pref.ini keeps ("" for nothing); the window, its frame
    // included, lies inside the screen's area, as large as it was where the
    // area allows.
    void theWindowComesBackInsideTheScreen_data() {
        QTest::addColumn<QString>("geometry");
        QTest::addColumn<QSize>("size");
        QTest::newRow("kept at the usual font") << "0,0,1600,975" << QSize();
        QTest::newRow("larger than any screen") << "-50,-50,9000,9000" << QSize();
        QTest::newRow("title bar above the screen") << "100,-40,950,600" << QSize(950, 600);
        QTest::newRow("beyond the right edge") << "900,200,950,600" << QSize(950, 600);
        QTest::newRow("nothing kept") << "" << QSize();
    }

    void theWindowComesBackInsideTheScreen() {
        QFETCH(QString, geometry);
        QFETCH(QSize, size);
        if (!geometry.isEmpty())
            QVERIFY(writeFile(prefPath(), "[Window]\nGEOMETRY=" + geometry.toUtf8() + "\n"));
        CTalvoraDlg dlg;
        dlg.OnInitDialog();
        dlg.RestoreWindowState();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTest::qWait(300); // the place is checked again once the frame is known
        const QRect frame = dlg.frameGeometry();
        QVERIFY2(area().contains(frame),
                 qPrintable(QStringLiteral("frame %1,%2 %3x%4 outside the area %5x%6")
                                .arg(frame.x())
                                .arg(frame.y())
                                .arg(frame.width())
                                .arg(frame.height())
                                .arg(area().width())
                                .arg(area().height())));
        QVERIFY(dlg.geometry().top() > area().top()); // the title bar above it, on the screen
        if (size.isValid())
            QCOMPARE(dlg.size(), size);
        // The controls follow the window's size.
        QVERIFY(dlg.rect().contains(ui(dlg).sectionList()->geometry().topLeft()));
    }

    // Closed and started again, it comes back where it was.
    void aFittedWindowKeepsItsPlace() {
        QVERIFY(writeFile(prefPath(), "[Window]\nGEOMETRY=0,0,1600,975\n"));
        QRect first;
        {
            CTalvoraDlg dlg;
            dlg.OnInitDialog();
            dlg.RestoreWindowState();
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            QTest::qWait(300);
            first = dlg.geometry();
            dlg.SaveWindowState();
        }
        CTalvoraDlg again;
        again.OnInitDialog();
        again.RestoreWindowState();
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QTest::qWait(300);
        QCOMPARE(again.geometry(), first);
    }
};

int main(int argc, char** argv) {
    // The desktop of the test: its screen, and the larger font of the user.
    qputenv("QT_QPA_PLATFORM",
            "offscreen:configfile=" TEST_DATA_DIR "/screen/desktop-1600x1000.json");
    qputenv("QT_FONT_DPI", "144");
    QApplication app(argc, argv);
    TestScreenFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenfit.moc"
