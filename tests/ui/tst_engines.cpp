#include "EnvGuard.h"
#include "FakeRealtimeService.h"
#include "Markup.h"
#include "Mpg123Probe.h"
#include "TestFiles.h"
#include "TtsTestServer.h"
#include "WindowControls.h"
#include "app/BatchMode.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"
#include "controls/ui/CReportCtrl.h"
#include "document/ui/RichEditor.h"
#include "files/DocumentFile.h"
#include "files/RtfWriter.h"
#include "settings/ProfileFile.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

class TestEngines : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> config;
    std::unique_ptr<QTemporaryDir> dir;
    QByteArray envKey;

    QString pref() const { return config->filePath(QStringLiteral("sprechwerk/pref.ini")); }

private slots:
    void initTestCase() { envKey = qgetenv("OPENAI_API_KEY"); }

    void init() {
        DialogSeam::Reset();
        DialogSeam::SetAnswering(true);
        config = std::make_unique<QTemporaryDir>();
        dir = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", config->path().toLocal8Bit());
        qputenv("OPENAI_API_KEY", envKey);
    }

    void cleanup() { QCOMPARE(DialogSeam::PendingAnswers(), 0); }

    void withoutAKeyTheLocalEngineSpeaks() {
        qunsetenv("OPENAI_API_KEY");
        CTalvoraDlg dlg;
        DialogSeam::AnswerDialog([](QDialog*) { return int(QDialog::Rejected); });
        dlg.OnInitDialog();
        QCOMPARE(ui(dlg).engineLabel()->text(), QStringLiteral("Sprachausgabe: Lokal (offline)"));
        dlg.SetDocumentPath(dir->path() + u'/', QStringLiteral("Doc"));
        ui(dlg).richEdit()->SetRichText(
            markup("**Eins** Guten Tag, hier spricht die lokale Stimme.\n**Zwei** Kurz."));
        dlg.RebuildSections();
        ui(dlg).sectionList()->SetCheck(0, true);
        ui(dlg).sectionList()->SetCheck(1, true);
        QTest::mouseClick(ui(dlg).okButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsConverting(), 30000);
        const Mpg123Probe first = Mpg123Probe::Run(readFile(dir->filePath("Doc[1]_Eins.mp3")));
        const Mpg123Probe second = Mpg123Probe::Run(readFile(dir->filePath("Doc[2]_Zwei.mp3")));
        QVERIFY(first.samples > 0 && !first.decodeError);
        QVERIFY(first.samples > second.samples);
        QCOMPARE(first.artist, QStringLiteral("Lokal (offline), de+m1"));
        // The local engine costs nothing: no count of characters sent to a service.
        QVERIFY(!ui(dlg).statusText()->text().contains(QStringLiteral("gehen an")));
    }

    // The service's word that the model is gone, or after the shutdown that
    // the endpoint is: one message with the one-click switch to Realtime.
    void aRetiredModelStopsTheRunWithOneMessage_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QByteArray>("today");
        QTest::newRow("model_not_found") << "retired" << QByteArray("2026-12-16");
        QTest::newRow("endpoint gone") << "gone" << QByteArray("2027-01-06");
    }

    void aRetiredModelStopsTheRunWithOneMessage() {
        QFETCH(QString, answer);
        QFETCH(QByteArray, today);
        const EnvGuard day("SPRECHWERK_TODAY", today);
        TtsTestServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        qputenv("SSL_CERT_FILE", TtsTestServer::caFile().toLocal8Bit());
        QVERIFY(ProfileFile::WriteString(pref(), "Settings", "PARALLEL", "1"));
        QVERIFY(ProfileFile::WriteString(pref(), "Settings", "ENGINE", "openai"));
        CTalvoraDlg dlg;
        dlg.OnInitDialog();
        dlg.SetBaseUrl(server.baseUrl(answer));
        dlg.SetDocumentPath(dir->path() + u'/', QStringLiteral("Doc"));
        ui(dlg).richEdit()->SetRichText(markup("**A** eins **B** zwei **C** drei"));
        dlg.RebuildSections();
        for (int row = 0; row < 3; ++row)
            ui(dlg).sectionList()->SetCheck(row, true);
        DialogSeam::AnswerMessage(QMessageBox::Yes);
        QTest::mouseClick(ui(dlg).okButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsConverting(), 10000);
        QCOMPARE(server.requests().size(), 1);
        int messages = 0;
        for (const auto& shown : DialogSeam::ShownLog())
            if (shown.kind == "message") {
                ++messages;
                QVERIFY(shown.text.contains(QStringLiteral("OpenAI Realtime")));
            }
        QCOMPARE(messages, 1);
        QCOMPARE(ProfileFile::ReadString(pref(), "Settings", "ENGINE"), QStringLiteral("realtime"));
        QCOMPARE(ui(dlg).engineLabel()->text(), QStringLiteral("Sprachausgabe: OpenAI Realtime"));
        qunsetenv("SSL_CERT_FILE");
    }

    // Files the speech endpoint made before its models were shut down keep
    // the play image afterwards, when Realtime speaks; another voice makes
    // a file outdated.
    void filesOfARetiredModelKeepThePlayImage() {
        TtsTestServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        EnvGuard ca("SSL_CERT_FILE", TtsTestServer::caFile().toLocal8Bit());
        CTalvoraDlg dlg;
        dlg.OnInitDialog();
        dlg.SetBaseUrl(server.baseUrl(QStringLiteral("mp3")));
        dlg.SetDocumentPath(dir->path() + u'/', QStringLiteral("Doc"));
        ui(dlg).richEdit()->SetRichText(markup("**A** _nova_ eins **B** zwei **C** drei"));
        dlg.RebuildSections();
        for (int row = 0; row < 3; ++row)
            ui(dlg).sectionList()->SetCheck(row, true);
        QTest::mouseClick(ui(dlg).okButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsConverting(), 10000);
        QCOMPARE(server.requests().size(), 3);
        const auto images = [&] {
            QList<int> list;
            for (int row = 0; row < 3; ++row)
                list << ui(dlg).sectionList()->GetItemImage(row, 0);
            return list;
        };
        QCOMPARE(images(), (QList<int>{0, 0, 0}));
        EnvGuard day("SPRECHWERK_TODAY", "2027-01-06");
        dlg.RebuildSections();
        QCOMPARE(images(), (QList<int>{0, 0, 0}));
        ui(dlg).richEdit()->SetRichText(markup("**A** _nova_ eins **B** zwei **C** _alloy_ drei"));
        dlg.RebuildSections();
        QCOMPARE(images(), (QList<int>{0, 0, 2}));
    }

    void aRealtimeSectionReadDifferentlyIsMarked() {
        FakeRealtimeService service;
        QVERIFY(service.listen());
        service.transcript = QStringLiteral("Etwas ganz anderes.");
        QVERIFY(ProfileFile::WriteString(pref(), "Settings", "ENGINE", "realtime"));
        QVERIFY(ProfileFile::WriteString(pref(), "Settings", "REALTIME-URL", service.url()));
        qputenv("OPENAI_API_KEY", kFakeRealtimeKey.toUtf8());
        CTalvoraDlg dlg;
        dlg.OnInitDialog();
        QCOMPARE(ui(dlg).engineLabel()->text(), QStringLiteral("Sprachausgabe: OpenAI Realtime"));
        dlg.SetDocumentPath(dir->path() + u'/', QStringLiteral("Doc"));
        ui(dlg).richEdit()->SetRichText(markup("**A** _nova_ Hallo Welt.\n**B** Zwei."));
        dlg.RebuildSections();
        ui(dlg).sectionList()->SetCheck(0, true);
        QTest::mouseClick(ui(dlg).okButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsConverting(), 20000);
        const QString status = ui(dlg).statusText()->text();
        QVERIFY2(status.startsWith(dir->filePath("Doc[1]_A.mp3") + " erfolgreich"),
                 qPrintable(status));
        QVERIFY(status.contains(QStringLiteral("Stimme coral statt nova")));
        QVERIFY(status.contains(QStringLiteral("Abschnitt 1 wurde anders gelesen")));
        // The row stands out; the other one keeps the list's colours.
        QCOMPARE(ui(dlg).sectionList()->GetItemTextColor(0, 2), QColor(0x8a, 0x1c, 0x00));
        QVERIFY(ui(dlg).sectionList()->GetItemTextColor(1, 2) != QColor(0x8a, 0x1c, 0x00));
        const Mpg123Probe probe = Mpg123Probe::Run(readFile(dir->filePath("Doc[1]_A.mp3")));
        QVERIFY(probe.samples > 0);
        QCOMPARE(probe.artist, QStringLiteral("OpenAI Realtime, coral"));
    }

    // A later run that reads the section right takes the mark away again:
    // the row shows the list's colours and the status line says nothing of
    // another reading.
    void aSectionReadRightLaterLosesItsMark() {
        FakeRealtimeService service;
        QVERIFY(service.listen());
        service.transcript = QStringLiteral("Etwas ganz anderes.");
        QVERIFY(ProfileFile::WriteString(pref(), "Settings", "ENGINE", "realtime"));
        QVERIFY(ProfileFile::WriteString(pref(), "Settings", "REALTIME-URL", service.url()));
        qputenv("OPENAI_API_KEY", kFakeRealtimeKey.toUtf8());
        CTalvoraDlg dlg;
        dlg.OnInitDialog();
        dlg.SetDocumentPath(dir->path() + u'/', QStringLiteral("Doc"));
        ui(dlg).richEdit()->SetRichText(markup("**A** _nova_ Hallo Welt.\n**B** Zwei."));
        dlg.RebuildSections();
        const QColor marked(0x8a, 0x1c, 0x00);
        const QColor plain = ui(dlg).sectionList()->GetItemTextColor(0, 2);
        QVERIFY(plain != marked);
        ui(dlg).sectionList()->SetCheck(0, true);
        QTest::mouseClick(ui(dlg).okButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsConverting(), 20000);
        QCOMPARE(ui(dlg).sectionList()->GetItemTextColor(0, 2), marked);

        // The run unticked what it converted.
        QVERIFY(!ui(dlg).sectionList()->GetCheck(0));
        service.transcript.clear();
        ui(dlg).sectionList()->SetCheck(0, true);
        const int responses = service.responses;
        QTest::mouseClick(ui(dlg).okButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsConverting(), 20000);
        QCOMPARE(service.responses, responses + 1);
        const QString status = ui(dlg).statusText()->text();
        QVERIFY2(status.startsWith(dir->filePath("Doc[1]_A.mp3") + " erfolgreich"),
                 qPrintable(status));
        QVERIFY2(!status.contains(QStringLiteral("anders gelesen")), qPrintable(status));
        QCOMPARE(ui(dlg).sectionList()->GetItemTextColor(0, 2), plain);
        QCOMPARE(ui(dlg).sectionList()->GetItemTextColor(1, 2), plain);
    }

    // A user who never chose an engine gets the speech endpoint until its
    // models are retired, "OpenAI Realtime" from that day on (the local
    // engine without a key); a stored choice stays.
    void aNewUserGetsTheEngineOfTheDay_data() {
        QTest::addColumn<QString>("today");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("key");
        QTest::addColumn<QString>("engine");
        QTest::newRow("the day before") << "2027-01-05"
                                        << "" << true << "OpenAI Sprachausgabe";
        QTest::newRow("the day itself") << "2027-01-06"
                                        << "" << true << "OpenAI Realtime";
        QTest::newRow("later, no key") << "2027-03-01"
                                       << "" << false << "Lokal (offline)";
        QTest::newRow("later, chosen before") << "2027-03-01"
                                              << "openai" << true << "OpenAI Sprachausgabe";
        QTest::newRow("later, unreadable choice") << "2027-03-01"
                                                  << "sprechmaschine" << true << "OpenAI Realtime";
    }

    void aNewUserGetsTheEngineOfTheDay() {
        QFETCH(QString, today);
        QFETCH(QString, stored);
        QFETCH(bool, key);
        QFETCH(QString, engine);
        const QByteArray day = qgetenv("SPRECHWERK_TODAY");
        qputenv("SPRECHWERK_TODAY", today.toLatin1());
        if (!key)
            qunsetenv("OPENAI_API_KEY");
        if (!stored.isEmpty())
            QVERIFY(ProfileFile::WriteString(pref(), "Settings", "ENGINE", stored));
        {
            CTalvoraDlg dlg;
            if (!key)
                DialogSeam::AnswerDialog([](QDialog*) { return int(QDialog::Rejected); });
            dlg.OnInitDialog();
            QCOMPARE(ui(dlg).engineLabel()->text(), QStringLiteral("Sprachausgabe: ") + engine);
        }
        qputenv("SPRECHWERK_TODAY", day);
    }

    // From the retirement on, a user who never chose converts through
    // Realtime without touching the settings.
    void fromTheRetirementARunGoesThroughRealtime() {
        FakeRealtimeService service;
        QVERIFY(service.listen());
        const QByteArray day = qgetenv("SPRECHWERK_TODAY");
        qputenv("SPRECHWERK_TODAY", "2027-01-06");
        QVERIFY(ProfileFile::WriteString(pref(), "Settings", "REALTIME-URL", service.url()));
        qputenv("OPENAI_API_KEY", kFakeRealtimeKey.toUtf8());
        {
            CTalvoraDlg dlg;
            dlg.OnInitDialog();
            dlg.SetDocumentPath(dir->path() + u'/', QStringLiteral("Doc"));
            ui(dlg).richEdit()->SetRichText(markup("**A** Hallo Welt."));
            dlg.RebuildSections();
            ui(dlg).sectionList()->SetCheck(0, true);
            QTest::mouseClick(ui(dlg).okButton(), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsConverting(), 20000);
        }
        qputenv("SPRECHWERK_TODAY", day);
        QCOMPARE(service.connections, 1);
        QCOMPARE(Mpg123Probe::Run(readFile(dir->filePath("Doc[1]_A.mp3"))).artist,
                 QStringLiteral("OpenAI Realtime, echo"));
        QVERIFY(ProfileFile::ReadString(pref(), "Settings", "ENGINE").isEmpty());
    }

    void theStoredEngineIsUsedByTheBatchToo() {
        QVERIFY(ProfileFile::WriteString(pref(), "Settings", "ENGINE", "local"));
        const QString path = dir->filePath(QStringLiteral("Buch.rtf"));
        QVERIFY(DocumentFile::Write(path, RtfWriter::write(markup("**Eins** Hallo Welt.")), {2.0}));
        FILE* out = std::tmpfile();
        FILE* err = std::tmpfile();
        // No service is reachable here: only the local engine can succeed.
        qputenv("OPENAI_BASE_URL", "https://127.0.0.1:9/v1");
        const int code = BatchMode::Run({"sprechwerk", "--convert", path}, out, err);
        qunsetenv("OPENAI_BASE_URL");
        std::fclose(out);
        std::fclose(err);
        QCOMPARE(code, 0);
        const Mpg123Probe probe = Mpg123Probe::Run(readFile(dir->filePath("Buch[1]_Eins.mp3")));
        QVERIFY(probe.samples > 0);
        QCOMPARE(probe.artist, QStringLiteral("Lokal (offline), de+m1"));
    }
};

QTEST_MAIN(TestEngines)
#include "tst_engines.moc"
