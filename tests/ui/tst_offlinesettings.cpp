// A user without an API key who chose the local engine can keep settings:
// Setup takes an empty key field then, stores the engine and the run's
// options, and the start does not ask for a key again.
#include "ShownMessages.h"
#include "TestFiles.h"
#include "WindowControls.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"
#include "app/ui/SetUp.h"
#include "settings/ApiKeyStore.h"
#include "speech/SynthesisConfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

int dialogsShown() {
    int count = 0;
    for (const DialogSeam::Shown& shown : DialogSeam::ShownLog())
        count += shown.kind == QLatin1String("dialog") ? 1 : 0;
    return count;
}

} // namespace

class TestOfflineSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> config;

    QString pref() const { return config->filePath(QStringLiteral("sprechwerk/pref.ini")); }

    // Fills the settings dialog as a user would and presses OK; its result.
    static int chooseEngine(QDialog* dialog, const QString& engine, const QString& key) {
        auto* setUp = static_cast<SetUp*>(dialog);
        dialog->show();
        setUp->m_apiKeyEdit->setText(key);
        setUp->m_engineCombo->setCurrentIndex(setUp->m_engineCombo->findData(engine));
        QTest::mouseClick(setUp->m_changedOnlyCheck, Qt::LeftButton);
        setUp->m_chapterPauseSpin->setValue(3.0);
        QTest::mouseClick(setUp->m_loudnessCheck, Qt::LeftButton);
        QTest::mouseClick(setUp->m_okButton, Qt::LeftButton);
        const int result = setUp->isVisible() ? int(QDialog::Rejected) : setUp->result();
        dialog->hide();
        return result;
    }

private slots:
    void initTestCase() { qunsetenv("OPENAI_API_KEY"); }

    void init() {
        DialogSeam::Reset();
        DialogSeam::SetAnswering(true);
        config = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", config->path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", QByteArray("/nonexistent/data"));
    }

    void cleanup() { QCOMPARE(DialogSeam::PendingAnswers(), 0); }

    // The first start asks; with "Lokal (offline)" an empty key is fine and
    // everything else is stored. An engine that needs a key still wants one.
    void theFirstStartKeepsAnOfflineChoice_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("stored");
        QTest::newRow("local engine") << "local" << true;
        QTest::newRow("speech endpoint") << "openai" << false;
        QTest::newRow("realtime") << "realtime" << false;
    }

    void theFirstStartKeepsAnOfflineChoice() {
        QFETCH(QString, engine);
        QFETCH(bool, stored);
        {
            CTalvoraDlg first;
            DialogSeam::AnswerDialog(
                [&](QDialog* dialog) { return chooseEngine(dialog, engine, QString()); });
            if (!stored)
                DialogSeam::AnswerMessage(QMessageBox::Ok); // the empty field
            first.OnInitDialog();
            QCOMPARE(dialogsShown(), 1);
            QCOMPARE(ShownMessages(), stored
                                          ? QStringList()
                                          : QStringList{QStringLiteral("Das API-Feld ist leer.")});
            QCOMPARE(first.ApiKey(), QString());
            QCOMPARE(ui(first).engineLabel()->text(),
                     QStringLiteral("Sprachausgabe: Lokal (offline)"));
        }
        if (!stored) {
            QCOMPARE(readFile(pref(), "<missing>"), QByteArray("<missing>"));
            return;
        }
        QCOMPARE(SynthesisConfig::StoredEngine(pref()), QStringLiteral("local"));
        QVERIFY(SynthesisConfig::ChangedOnly(pref()));
        QCOMPARE(SynthesisConfig::ChapterPauseMs(pref()), qint64(3000));
        QVERIFY(SynthesisConfig::Loudness(pref()).has_value());
        QVERIFY(!readFile(pref()).contains("API-KEY"));

        // The next start goes straight to the window.
        DialogSeam::Reset();
        CTalvoraDlg second;
        second.OnInitDialog();
        QCOMPARE(dialogsShown(), 0);
        QCOMPARE(ui(second).engineLabel()->text(),
                 QStringLiteral("Sprachausgabe: Lokal (offline)"));
    }

    // Later, through "Setup": the offline user changes the options with the
    // key field left as it shows, empty.
    void setupStoresTheOptionsWithoutAKey() {
        QVERIFY(writeFile(pref(), "[Settings]\nENGINE=local\n"));
        CTalvoraDlg dlg;
        dlg.OnInitDialog();
        dlg.show();
        QCOMPARE(dialogsShown(), 0);
        QString shownKey = QStringLiteral("<not shown>");
        DialogSeam::AnswerDialog([&shownKey](QDialog* dialog) {
            shownKey = static_cast<SetUp*>(dialog)->m_apiKey;
            return chooseEngine(dialog, QStringLiteral("local"), {});
        });
        QTest::mouseClick(ui(dlg).setupButton(), Qt::LeftButton);
        QCOMPARE(DialogSeam::PendingAnswers(), 0);
        QCOMPARE(shownKey, QString());
        QVERIFY(ShownMessages().isEmpty());
        QVERIFY(SynthesisConfig::ChangedOnly(pref()));
        QCOMPARE(SynthesisConfig::ChapterPauseMs(pref()), qint64(3000));
        QVERIFY(SynthesisConfig::Loudness(pref()).has_value());
        QCOMPARE(SynthesisConfig::StoredEngine(pref()), QStringLiteral("local"));
        QCOMPARE(ApiKeyStore(pref()).ReadKey(), QString());
        QCOMPARE(ui(dlg).engineLabel()->text(), QStringLiteral("Sprachausgabe: Lokal (offline)"));
    }
};

QTEST_MAIN(TestOfflineSettings)
#include "tst_offlinesettings.moc"
