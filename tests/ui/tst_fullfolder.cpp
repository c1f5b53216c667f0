// The window when the document's folder takes no more files: a save, the
// auto-save and a conversion name the cause in words with the folder (the
// error box, the status line); the old files stay and no temporary file is
// left. On a small file system of its own where the test may mount one
// (root, as in CI), and with an injected write failure.
#include "Markup.h"
#include "SmallFilesystem.h"
#include "TestFiles.h"
#include "TtsTestServer.h"
#include "WindowControls.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"
#include "controls/ui/CReportCtrl.h"
#include "document/ui/RichEditor.h"
#include "files/ReplacingFile.h"
#include "files/WriteFailure.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace {

QStringList entries(const QString& folder) {
    QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
    names.removeAll(QStringLiteral(".fuellung"));
    names.sort();
    return names;
}

// A page of German text.
QString page() {
    QString t;
    while (t.size() < 1500)
        t += QStringLiteral("Über die Brücke gingen fünf Mädchen. ");
    return t;
}

} // namespace

class TestFullFolder : public QObject {
    Q_OBJECT

    std::unique_ptr<TtsTestServer> server;

    // The folder the test writes into: a small file system filled up, or a
    // temporary folder with an injected failure. Empty (after QSKIP) when
    // the small one cannot be mounted.
    struct Folder {
        std::unique_ptr<SmallFilesystem> fs;
        std::unique_ptr<QTemporaryDir> dir;
        QString path;
        ~Folder() { ReplacingFile::FailWritesInFolderForTests(QString(), 0); }
    };

    static void addRows() {
        QTest::addColumn<bool>("small");
        QTest::newRow("small file system") << true;
        QTest::newRow("injected failure") << false;
    }

    // Prepares folder with the document Brief.rtf and an earlier section
    // file, then makes it take no more data.
    static bool fill(Folder& folder, bool small) {
        if (small) {
            folder.fs = std::make_unique<SmallFilesystem>();
            if (!folder.fs->mounted())
                return false;
            folder.path = folder.fs->path();
        } else {
            folder.dir = std::make_unique<QTemporaryDir>();
            folder.path = QDir(folder.dir->path()).absolutePath();
        }
        if (!writeFile(folder.path + QStringLiteral("/Brief.rtf"),
                       "{\\rtf1\\ansi {\\b Brief}\\par Inhalt\\par}") ||
            !writeFile(folder.path + QStringLiteral("/Brief[1]_Brief.mp3"), "alt"))
            return false;
        if (small)
            return folder.fs->fillLeaving(8 * 1024);
        ReplacingFile::FailWritesInFolderForTests(folder.path, ENOSPC);
        return true;
    }

    static QString full(const QString& folder) {
        return QStringLiteral("Kein Speicherplatz mehr in „%1“.").arg(folder);
    }

private slots:
    void initTestCase() {
        qputenv("SSL_CERT_FILE", TtsTestServer::caFile().toLocal8Bit());
        qputenv("XDG_DATA_HOME", QByteArray("/nonexistent/data"));
        server = std::make_unique<TtsTestServer>();
        QVERIFY2(server->start(), qPrintable(server->errorString()));
    }

    void init() {
        DialogSeam::Reset();
        DialogSeam::SetAnswering(true);
    }

    void aSaveSaysWhy_data() { addRows(); }

    void aSaveSaysWhy() {
        QFETCH(bool, small);
        Folder folder;
        if (!fill(folder, small))
            QSKIP(small ? qPrintable(folder.fs->reason()) : "cannot prepare the folder");
        const QString document = folder.path + QStringLiteral("/Brief.rtf");
        const QByteArray before = readFile(document);
        CTalvoraDlg dlg;
        dlg.OnInitDialog();
        QVERIFY(dlg.LoadDocument(document));
        ui(dlg).richEdit()->SetText(page().repeated(10));
        QTest::keyClicks(ui(dlg).richEdit(), QStringLiteral("x"));
        QVERIFY(dlg.HasUnsavedChanges());
        DialogSeam::AnswerMessage(QMessageBox::Ok);
        QVERIFY(!dlg.SaveCurrentDocument());
        QCOMPARE(DialogSeam::ShownLog().size(), size_t(1));
        QCOMPARE(DialogSeam::ShownLog().front().text,
                 QStringLiteral("Das Dokument konnte nicht gespeichert werden:\n%1\n\n%2")
                     .arg(document, full(folder.path)));
        QVERIFY(dlg.HasUnsavedChanges());
        QCOMPARE(readFile(document), before);
        QCOMPARE(entries(folder.path), (QStringList{"Brief.rtf", "Brief[1]_Brief.mp3"}));
    }

    void theAutoSaveSaysWhy_data() { addRows(); }

    void theAutoSaveSaysWhy() {
        QFETCH(bool, small);
        Folder folder;
        if (!fill(folder, small))
            QSKIP(small ? qPrintable(folder.fs->reason()) : "cannot prepare the folder");
        CTalvoraDlg dlg;
        dlg.OnInitDialog();
        QVERIFY(dlg.LoadDocument(folder.path + QStringLiteral("/Brief.rtf")));
        ui(dlg).richEdit()->SetText(page().repeated(10));
        dlg.OnTimer(CTalvoraDlg::kAutoSaveTimerId);
        const QString copy = folder.path + QStringLiteral("/Brief_autosave.rtf");
        QTRY_COMPARE(ui(dlg).statusText()->text(),
                     QStringLiteral("Die automatische Sicherung %1 konnte nicht geschrieben "
                                    "werden: %2")
                         .arg(copy, full(folder.path)));
        QVERIFY(DialogSeam::ShownLog().empty()); // the status line says it, no box
        QCOMPARE(entries(folder.path), (QStringList{"Brief.rtf", "Brief[1]_Brief.mp3"}));
    }

    void aConversionSaysWhy_data() { addRows(); }

    void aConversionSaysWhy() {
        QFETCH(bool, small);
        Folder folder;
        if (!fill(folder, small))
            QSKIP(small ? qPrintable(folder.fs->reason()) : "cannot prepare the folder");
        CTalvoraDlg dlg;
        dlg.OnInitDialog();
        dlg.show();
        QVERIFY(dlg.LoadDocument(folder.path + QStringLiteral("/Brief.rtf")));
        ui(dlg).richEdit()->SetRichText(markup(QStringLiteral("**Brief** ") + page()));
        dlg.RebuildSections();
        dlg.SetBaseUrl(server->baseUrl(QStringLiteral("mp3")));
        dlg.SetApiKey(QStringLiteral("sk-test"));
        ui(dlg).sectionList()->SetCheck(0, true);
        DialogSeam::AnswerMessage(QMessageBox::Ok);
        QTest::mouseClick(ui(dlg).okButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsConverting(), 20000);
        const QString mp3 = folder.path + QStringLiteral("/Brief[1]_Brief.mp3");
        QString cause = full(folder.path);
        cause.chop(1);
        QVERIFY2(
            ui(dlg).statusText()->text().startsWith(
                mp3 +
                QStringLiteral("\nFehler bei der Text-to-Speech-Umwandlung: -10 (%1)").arg(cause)),
            qPrintable(ui(dlg).statusText()->text()));
        const auto& shown = DialogSeam::ShownLog();
        QVERIFY(std::any_of(shown.begin(), shown.end(), [&](const DialogSeam::Shown& s) {
            return s.caption == QStringLiteral("Fehler") && s.text == full(folder.path);
        }));
        QCOMPARE(readFile(mp3), QByteArray("alt"));
        QCOMPARE(entries(folder.path), (QStringList{"Brief.rtf", "Brief[1]_Brief.mp3"}));
        QCOMPARE(DialogSeam::PendingAnswers(), 0);
    }
};

QTEST_MAIN(TestFullFolder)
#include "tst_fullfolder.moc"
