#include "EnvGuard.h"
#include "TestFiles.h"
#include "WindowControls.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"
#include "app/ui/SetUp.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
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
};

QTEST_MAIN(TestSetupFromWindow)
#include "tst_setupfromwindow.moc"
