#include "EnvGuard.h"
#include "TestFiles.h"
#include "TtsTestServer.h"
#include "WindowControls.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"
#include "app/ui/PronunciationDlg.h"
#include "app/ui/SetUp.h"
#include "playback/AudioLibrary.h"
#include "speech/PronunciationList.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// "Setup" as the window opens it: what it shows of the stored settings and
// of the environment's, and what its OK and "Abbrechen" keep.
class TestSetupFromWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> config;
    std::unique_ptr<EnvGuard> configHome;
    std::unique_ptr<CTalvoraDlg> dlg;

    QString prefPath() const { return config->filePath(QStringLiteral("sprechwerk/pref.ini")); }
    QString listPath() const { return PronunciationList::PathFor(prefPath()); }

    // Setup from the window's button; inside it, answer gets the dialog
    // shown. Returns Setup's result.
    int throughSetup(const std::function<void(SetUp&)>& answer) {
        int result = -1;
        DialogSeam::AnswerDialog([&](QDialog* dialog) {
            dialog->show();
            answer(*static_cast<SetUp*>(dialog));
            result = dialog->result();
            return result;
        });
        QTest::mouseClick(ui(*dlg).setupButton(), Qt::LeftButton);
        return result;
    }

    // "Aussprache..." in setUp; inside it, answer gets the list's dialog.
    static void throughList(SetUp& setUp, const std::function<void(PronunciationDlg&)>& answer) {
        DialogSeam::AnswerDialog([&](QDialog* dialog) {
            dialog->show();
            if (QTest::qWaitForWindowExposed(dialog))
                answer(*static_cast<PronunciationDlg*>(dialog));
            return dialog->result();
        });
        QTest::mouseClick(setUp.m_pronunciationButton, Qt::LeftButton);
    }

    // Types into whatever has the focus, as the keyboard does.
    static void type(const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); }

    void openWindow() {
        dlg = std::make_unique<CTalvoraDlg>();
        dlg->OnInitDialog();
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    }

private slots:
    void init() {
        DialogSeam::Reset();
        DialogSeam::SetAnswering(true);
        qputenv("XDG_DATA_HOME", QByteArray("/nonexistent/data"));
        config = std::make_unique<QTemporaryDir>();
        configHome =
            std::make_unique<EnvGuard>("XDG_CONFIG_HOME", QFile::encodeName(config->path()));
    }

    void cleanup() {
        dlg.reset();
        QCOMPARE(DialogSeam::PendingAnswers(), 0);
        configHome.reset();
        config.reset();
    }

    // OPENAI_API_KEY and OPENAI_BASE_URL are in force but never stored:
    // Setup shows what pref.ini holds, says beside it that the
    // environment's value counts (naming the variable, never the key), and
    // its OK keeps pref.ini's values, also when none is stored.
    void theEnvironmentsKeyAndAddressAreNeverStored_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("environmentKey");
        QTest::addColumn<QByteArray>("environmentUrl");
        QTest::addColumn<QString>("shownKey");
        QTest::addColumn<QString>("shownUrl");
        QTest::newRow("both stored, both from the environment")
            << QByteArray("API-KEY=sk-gespeichert\nAPI-URL=https://gespeichert.example/v1\n")
            << QByteArray("sk-aus-der-umgebung") << QByteArray("https://umgebung.example/v1")
            << "sk-gespeichert"
            << "https://gespeichert.example/v1";
        QTest::newRow("nothing stored, key from the environment")
            << QByteArray() << QByteArray("sk-aus-der-umgebung") << QByteArray() << QString()
            << "https://api.openai.com/v1";
        QTest::newRow("stored, no environment") << QByteArray("API-KEY=sk-gespeichert\n")
                                                << QByteArray() << QByteArray() << "sk-gespeichert"
                                                << "https://api.openai.com/v1";
    }

    void theEnvironmentsKeyAndAddressAreNeverStored() {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, environmentKey);
        QFETCH(QByteArray, environmentUrl);
        QFETCH(QString, shownKey);
        QFETCH(QString, shownUrl);
        if (!stored.isEmpty())
            QVERIFY(writeFile(prefPath(), "[Settings]\n" + stored));
        const EnvGuard key("OPENAI_API_KEY", environmentKey);
        const EnvGuard url("OPENAI_BASE_URL", environmentUrl);
        openWindow();
        QCOMPARE(dlg->ApiKey(),
                 QString::fromUtf8(environmentKey.isEmpty() ? "sk-gespeichert" : environmentKey));

        QString keyShown, urlShown, keyNote, urlNote, urlTip;
        DialogSeam::AnswerDialog([&](QDialog* dialog) {
            dialog->show();
            auto* setUp = static_cast<SetUp*>(dialog);
            keyShown = setUp->m_apiKeyEdit->text();
            urlShown = setUp->m_baseUrlEdit->text();
            const auto* keyLabel = setUp->findChild<QLabel*>(QStringLiteral("apiKeyNote"));
            const auto* urlLabel = setUp->findChild<QLabel*>(QStringLiteral("baseUrlNote"));
            keyNote = keyLabel->text();
            urlNote = urlLabel->text();
            urlTip = urlLabel->toolTip();
            // Each note fits its place.
            for (const QLabel* label : {keyLabel, urlLabel})
                if (!label->text().isEmpty() && label->sizeHint().width() > label->width())
                    return -1;
            QTest::mouseClick(setUp->m_okButton, Qt::LeftButton);
            return dialog->result();
        });
        QTest::mouseClick(ui(*dlg).setupButton(), Qt::LeftButton);
        QCOMPARE(keyShown, shownKey);
        QCOMPARE(urlShown, shownUrl);
        QCOMPARE(keyNote, environmentKey.isEmpty()
                              ? QString()
                              : QStringLiteral("Es gilt der Wert aus OPENAI_API_KEY"));
        QVERIFY(!keyNote.contains(QString::fromUtf8(environmentKey)) || environmentKey.isEmpty());
        QCOMPARE(urlNote, environmentUrl.isEmpty()
                              ? QString()
                              : QStringLiteral("Es gilt der Wert aus OPENAI_BASE_URL"));
        QCOMPARE(urlTip, QString::fromUtf8(environmentUrl));
        // OK was taken, with no question about an empty key.
        for (const DialogSeam::Shown& shown : DialogSeam::ShownLog())
            QVERIFY2(shown.kind != QLatin1String("message"), qPrintable(shown.text));

        const QByteArray after = readFile(prefPath());
        if (!environmentKey.isEmpty())
            QVERIFY2(!after.contains(environmentKey), after.constData());
        if (!environmentUrl.isEmpty())
            QVERIFY2(!after.contains(environmentUrl), after.constData());
        QCOMPARE(after.contains("API-KEY=sk-gespeichert\n"), !shownKey.isEmpty());
        QCOMPARE(after.contains("API-URL=https://gespeichert.example/v1\n"),
                 shownUrl.contains(QLatin1String("gespeichert")));
        // The environment's key still speaks.
        QCOMPARE(dlg->ApiKey(),
                 QString::fromUtf8(environmentKey.isEmpty() ? "sk-gespeichert" : environmentKey));
    }

    // The number fields take a decimal comma as every German types it, and
    // a dot; they show German numbers, pref.ini keeps its dots.
    void numberFieldsTakeCommaAndDot_data() {
        QTest::addColumn<QString>("pause");
        QTest::addColumn<QString>("loudness");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("comma") << "0,5"
                               << "-18,5" << QByteArray("CHAPTER-PAUSE=0.5\nLOUDNESS=-18.5\n")
                               << "0,5 s|-18,5 LUFS";
        QTest::newRow("dot") << "2.5"
                             << "-20.0" << QByteArray("CHAPTER-PAUSE=2.5\nLOUDNESS=-20.0\n")
                             << "2,5 s|-20,0 LUFS";
        QTest::newRow("typographic minus")
            << "1" << QString::fromUtf8("\u221216,5")
            << QByteArray("CHAPTER-PAUSE=1.0\nLOUDNESS=-16.5\n") << "1,0 s|-16,5 LUFS";
    }

    void numberFieldsTakeCommaAndDot() {
        QFETCH(QString, pause);
        QFETCH(QString, loudness);
        QFETCH(QByteArray, stored);
        QFETCH(QString, shown);
        openWindow();
        const auto typeInto = [](QDoubleSpinBox* spin, const QString& text) {
            spin->selectAll();
            for (const QChar c : text) {
                if (c.unicode() < 0x80)
                    QTest::keyClick(spin, c.toLatin1());
                else // the typographic minus, as a keyboard layout may give it
                    QTest::sendKeyEvent(QTest::Click, spin, Qt::Key_Minus, QString(c),
                                        Qt::NoModifier);
            }
        };
        throughSetup([&](SetUp& setUp) {
            typeInto(setUp.m_chapterPauseSpin, pause);
            QTest::mouseClick(setUp.m_loudnessCheck, Qt::LeftButton);
            typeInto(setUp.m_loudnessSpin, loudness);
            QTest::mouseClick(setUp.m_okButton, Qt::LeftButton);
        });
        QVERIFY2(readFile(prefPath()).contains(stored), readFile(prefPath()).constData());
        QString seen;
        throughSetup([&](SetUp& setUp) {
            seen = setUp.m_chapterPauseSpin->text() + u'|' + setUp.m_loudnessSpin->text();
            QTest::mouseClick(setUp.m_cancelButton, Qt::LeftButton);
        });
        QCOMPARE(seen, shown);
    }

    // After "Hinzufügen" the caret is in the new row's first cell: what the
    // user types is the written form, Tab leads to the spoken one, Enter
    // ends it, and the row stays. The list is stored with Setup's OK and
    // dropped with its "Abbrechen".
    void anEntryIsTypedIntoTheNewRowAndStoredWithSetupsOk_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("Setup's OK") << true;
        QTest::newRow("Setup's Abbrechen") << false;
    }

    void anEntryIsTypedIntoTheNewRowAndStoredWithSetupsOk() {
        QFETCH(bool, confirm);
        openWindow();
        QStringList typed;
        const int result = throughSetup([&](SetUp& setUp) {
            throughList(setUp, [&](PronunciationDlg& list) {
                QTest::mouseClick(list.m_addButton, Qt::LeftButton);
                type(QStringLiteral("DRK"));
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                type(QStringLiteral("Deutsches Rotes Kreuz"));
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                // The cell takes the text once the event loop has turned.
                QCoreApplication::processEvents();
                for (int row = 0; row < list.m_table->rowCount(); ++row)
                    typed << list.m_table->item(row, 0)->text() + u'|' +
                                 list.m_table->item(row, 1)->text();
                QTest::mouseClick(list.m_okButton, Qt::LeftButton);
            });
            // Not yet in the file.
            if (QFileInfo::exists(listPath()))
                return;
            QTest::mouseClick(confirm ? setUp.m_okButton : setUp.m_cancelButton, Qt::LeftButton);
        });
        QCOMPARE(typed, QStringList{QStringLiteral("DRK|Deutsches Rotes Kreuz")});
        QCOMPARE(result, int(confirm ? QDialog::Accepted : QDialog::Rejected));
        if (confirm)
            QCOMPARE(PronunciationList::Load(listPath()).Entries(),
                     (QList<PronunciationList::Entry>{
                         {QStringLiteral("DRK"), QStringLiteral("Deutsches Rotes Kreuz"), false}}));
        else
            QVERIFY(!QFileInfo::exists(listPath()));
    }

    // "Anhören" speaks the selected entry in a short sentence through the
    // engine chosen in Setup, in the window's voice, once; then from the
    // cache as "Probe" does. Another engine speaks it anew.
    void listenSpeaksTheEntryThroughTheChosenEngine() {
        const EnvGuard caFile("SSL_CERT_FILE", TtsTestServer::caFile().toLocal8Bit());
        TtsTestServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        const EnvGuard url("OPENAI_BASE_URL", server.baseUrl("mp3").toUtf8());
        QTemporaryDir cache;
        const EnvGuard cacheHome("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
        QVERIFY(
            PronunciationList({{QStringLiteral("Dr."), QStringLiteral("Doktor")},
                               {QStringLiteral("DRK"), QStringLiteral("Deutsches Rotes Kreuz")}})
                .Save(listPath()));
        openWindow();
        ui(*dlg).voiceCombo()->setCurrentText(QStringLiteral("nova"));

        QList<QByteArray> bodies;
        QStringList statuses;
        const auto listen = [&](PronunciationDlg& list) {
            // A click while it plays would stop it.
            if (list.IsPlaying())
                QTest::mouseClick(list.m_listenButton, Qt::LeftButton);
            const qsizetype before = server.requests().size();
            QTest::mouseClick(list.m_listenButton, Qt::LeftButton);
            if (!QTest::qWaitFor([&list] { return list.m_status->text().startsWith("play.. "); },
                                 20000))
                statuses << QStringLiteral("(not played)");
            statuses << list.m_status->text();
            for (const auto& request : server.requests().mid(before))
                bodies << request.body;
        };
        throughSetup([&](SetUp& setUp) {
            setUp.m_engineCombo->setCurrentIndex(setUp.m_engineCombo->findData("openai"));
            throughList(setUp, [&](PronunciationDlg& list) {
                QVERIFY(list.m_listenButton->isVisible());
                list.m_table->setCurrentCell(1, 0);
                listen(list);
                listen(list); // from the cache
                list.m_table->setCurrentCell(0, 0);
                listen(list);
                QTest::mouseClick(list.m_cancelButton, Qt::LeftButton);
            });
            setUp.m_engineCombo->setCurrentIndex(setUp.m_engineCombo->findData("local"));
            throughList(setUp, [&](PronunciationDlg& list) {
                list.m_table->setCurrentCell(1, 0);
                listen(list);
                QTest::mouseClick(list.m_cancelButton, Qt::LeftButton);
            });
            QTest::mouseClick(setUp.m_cancelButton, Qt::LeftButton);
        });
        QStringList inputs;
        for (const QByteArray& body : bodies) {
            const QJsonObject request = QJsonDocument::fromJson(body).object();
            QCOMPARE(request["voice"].toString(), QStringLiteral("nova"));
            inputs << request["input"].toString();
        }
        QCOMPARE(inputs, (QStringList{"So klingt Deutsches Rotes Kreuz in einem Satz.",
                                      "So klingt Doktor in einem Satz."}));
        QCOMPARE(statuses.size(), 4);
        QCOMPARE(statuses[0], QStringLiteral("play.. „So klingt Deutsches Rotes Kreuz in einem "
                                             "Satz.“"));
        // Four samples asked for, three made: two by the service, one offline.
        QCOMPARE(QDir(cache.filePath("sprechwerk")).entryList({"probe-*.mp3"}, QDir::Files).size(),
                 3);
    }
};

QTEST_MAIN(TestSetupFromWindow)
#include "tst_setupfromwindow.moc"
