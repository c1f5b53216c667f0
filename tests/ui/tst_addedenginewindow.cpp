// An engine added to the engine table with one line, as the window shows
// it: Setup offers it beside the program's engines, the voice box its
// voices, and the window converts with it.
#include "FakeSpeechEngine.h"
#include "Markup.h"
#include "Mpg123Probe.h"
#include "TestFiles.h"
#include "WindowControls.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"
#include "app/ui/SetUp.h"
#include "controls/ui/CReportCtrl.h"
#include "document/ui/RichEditor.h"
#include "speech/SectionFingerprint.h"
#include "speech/SpeechEngine.h"
#include "speech/SynthesisConfig.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

class TestAddedEngineWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> config;
    std::unique_ptr<QTemporaryDir> dir;

    QString pref() const { return config->filePath(QStringLiteral("sprechwerk/pref.ini")); }

private slots:
    void initTestCase() {
        // All it takes.
        SpeechEngine::Register(FakeSpeechEngine::Describe());
        qunsetenv("OPENAI_API_KEY");
    }

    void init() {
        DialogSeam::Reset();
        DialogSeam::SetAnswering(true);
        config = std::make_unique<QTemporaryDir>();
        dir = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", config->path().toLocal8Bit());
        FakeSpeechEngine::Shared().Reset();
    }

    void cleanup() { QCOMPARE(DialogSeam::PendingAnswers(), 0); }

    // Setup lists it after the program's engines with its own help; chosen
    // there, it is stored and the window names it.
    void setupOffersIt() {
        QVERIFY(writeFile(pref(), "[Settings]\nAPI-KEY=sk-test\n"));
        CTalvoraDlg dlg;
        dlg.OnInitDialog();
        QStringList listed;
        QString help;
        DialogSeam::AnswerDialog([&](QDialog* d) {
            auto* setup = qobject_cast<SetUp*>(d);
            if (!setup)
                return int(QDialog::Rejected);
            for (int i = 0; i < setup->m_engineCombo->count(); ++i)
                listed << setup->m_engineCombo->itemData(i).toString() + u'=' +
                              setup->m_engineCombo->itemText(i);
            setup->m_engineCombo->setCurrentIndex(
                setup->m_engineCombo->findData(FakeSpeechEngine::kKey));
            help = setup->findChild<QLabel*>(QStringLiteral("engineHelp"))->text();
            setup->m_apiKeyEdit->setText(QStringLiteral("sk-test"));
            QTest::mouseClick(setup->m_okButton, Qt::LeftButton);
            return setup->result();
        });
        QTest::mouseClick(ui(dlg).setupButton(), Qt::LeftButton);
        QCOMPARE(listed, (QStringList{"openai=OpenAI Sprachausgabe", "realtime=OpenAI Realtime",
                                      "local=Lokal (offline)", "fake=Teststimme"}));
        QCOMPARE(help, FakeSpeechEngine::Describe().help);
        QCOMPARE(SynthesisConfig::StoredEngine(pref()), FakeSpeechEngine::kKey);
        QCOMPARE(ui(dlg).engineLabel()->text(), QStringLiteral("Sprachausgabe: Teststimme"));
    }

    // Chosen without a key, it speaks: it needs none. The voice box offers
    // its voices after the others; the whole text is spoken in the one
    // chosen, sections in their own, and the files name the engine.
    void theWindowSpeaksWithIt() {
        QVERIFY(writeFile(pref(), "[Settings]\nENGINE=fake\n"));
        CTalvoraDlg dlg;
        // The first start asks for a key; this engine does without.
        DialogSeam::AnswerDialog([](QDialog*) { return int(QDialog::Rejected); });
        dlg.OnInitDialog();
        QCOMPARE(ui(dlg).engineLabel()->text(), QStringLiteral("Sprachausgabe: Teststimme"));
        QStringList voices;
        for (int i = 0; i < ui(dlg).voiceCombo()->count(); ++i)
            voices << ui(dlg).voiceCombo()->itemText(i);
        QCOMPARE(voices.mid(voices.size() - 3), (QStringList{"anna", "bert", "carla"}));
        dlg.SetDocumentPath(dir->path() + u'/', QStringLiteral("Doc"));

        ui(dlg).richEdit()->SetRichText(markup("Nur Text ohne Titel"));
        dlg.RebuildSections();
        ui(dlg).voiceCombo()->setCurrentText(QStringLiteral("bert"));
        QTest::mouseClick(ui(dlg).okButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsConverting(), 30000);
        QList<FakeSpeechEngine::Request> heard = FakeSpeechEngine::Shared().Requests();
        QCOMPARE(heard.size(), 1);
        QCOMPARE(heard[0].text, QStringLiteral("Nur Text ohne Titel"));
        QCOMPARE(heard[0].voice, QStringLiteral("bert"));

        ui(dlg).richEdit()->SetRichText(markup("**Eins** _carla_ Guten Tag."));
        dlg.RebuildSections();
        ui(dlg).sectionList()->SetCheck(0, true);
        QTest::mouseClick(ui(dlg).okButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsConverting(), 30000);
        heard = FakeSpeechEngine::Shared().Requests();
        QCOMPARE(heard.size(), 2);
        QCOMPARE(heard[1].voice, QStringLiteral("carla"));
        const QString file = dir->filePath(QStringLiteral("Doc[1]_Eins.mp3"));
        const Mpg123Probe probe = Mpg123Probe::Run(readFile(file));
        QVERIFY(probe.ok());
        QCOMPARE(probe.artist, QStringLiteral("Teststimme, carla"));
        QVERIFY(SectionFingerprint::Read(file).startsWith(
            QStringLiteral("2;engine=fake;model=fake-1;voice=carla;")));
        // It costs nothing: no count of characters sent to a service.
        QVERIFY(!ui(dlg).statusText()->text().contains(QStringLiteral("gehen an")));
    }
};

QTEST_MAIN(TestAddedEngineWindow)
#include "tst_addedenginewindow.moc"
