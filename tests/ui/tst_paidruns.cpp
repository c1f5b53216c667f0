// A paid run says what it sends and costs where it can be read, and asks
// first when the estimate is above the limit the user set in Setup
// (CONFIRM-ABOVE-EURO, 0.50 € unless set; 0 always asks, empty never). The
// batch never asks.
#include "BatchOutcome.h"
#include "EnvGuard.h"
#include "Markup.h"
#include "ShownMessages.h"
#include "TestFiles.h"
#include "TtsTestServer.h"
#include "WindowControls.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"
#include "app/ui/SetUp.h"
#include "controls/ui/CReportCtrl.h"
#include "document/ui/RichEditor.h"
#include "settings/ProfileFile.h"
#include "speech/SynthesisConfig.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A section body of exactly 1240 characters.
QString body() {
    // The sentence has 17 characters, so 73 of them make 1241. Cutting to 1239 drops the last full
    // stop and space, and the "x" brings it to 1240. The text thus ends in a letter, with no
    // trailing space that trimming could take off the count.
    return QStringLiteral("Satz mit Worten. ").repeated(73).left(1239) + u'x';
}

} // namespace

// One test server serves the whole class, while the directory, the configuration path and the
// dialog are made anew for each data row. Tests set up the text and pref.ini, queue the answers
// they expect to need, click, and then compare messages, requests and files.
class TestPaidRuns : public QObject {
    Q_OBJECT

    std::unique_ptr<TtsTestServer> server;
    std::unique_ptr<QTemporaryDir> dir;
    // Set before the dialog is built and released after it is gone, so the dialog never runs with
    // another configuration directory.
    std::unique_ptr<EnvGuard> config;
    std::unique_ptr<CTalvoraDlg> dlg;

    // Has to match the XDG_CONFIG_HOME that init() sets, which is "config" below the test's
    // directory. Usable only once init() has made that directory.
    QString pref() const { return dir->filePath(QStringLiteral("config/sprechwerk/pref.ini")); }

    // The sections are built from the editor's text, so the text has to be in place before the
    // rebuild. The part between ** becomes a section's title.
    void open(const QString& source) {
        ui(*dlg).richEdit()->SetRichText(markup(source));
        dlg->RebuildSections();
    }

    // Why the estimate line does not show its whole text in the window, or
    // where it covers another control; empty when it is readable.
    QString unreadable() const {
        // The checks run from the coarsest to the finest and the first failure is returned, so a
        // test can print the reason as its message.
        const QLabel* line = ui(*dlg).estimateText();
        if (!line->isVisibleTo(dlg.get()))
            return QStringLiteral("hidden");
        // The geometry is relative to the label's parent, so comparing it with the dialog's own
        // rect relies on the label being a direct child of the dialog.
        const QRect place = line->geometry();
        if (!dlg->rect().contains(place))
            return QStringLiteral("reaches beyond the window");
        // Asks how high the text would be when laid out in the label's present width. If it needs
        // more than the label has, the lower lines are cut off although the label itself is
        // visible.
        if (line->heightForWidth(place.width()) > place.height())
            return QStringLiteral("its text needs %1 pixels, it has %2")
                .arg(line->heightForWidth(place.width()))
                .arg(place.height());
        // The element type is spelled out because the three controls have different pointer types.
        // Rectangles that only touch do not intersect, so a line directly below the list passes.
        for (const QWidget* other : std::initializer_list<const QWidget*>{
                 ui(*dlg).sectionList(), ui(*dlg).statusBox(), ui(*dlg).setupButton()})
            if (other->geometry().intersects(place))
                return QStringLiteral("covers %1").arg(other->objectName());
        return {};
    }

private slots:
    // Runs once, before the first init(), so the certificate file is in the environment before any
    // dialog connects. If the server does not start, Qt Test skips all test functions.
    void initTestCase() {
        qputenv("SSL_CERT_FILE", TtsTestServer::caFile().toLocal8Bit());
        qputenv("XDG_DATA_HOME", QByteArray("/nonexistent/data"));
        server = std::make_unique<TtsTestServer>();
        QVERIFY2(server->start(), qPrintable(server->errorString()));
    }

    void init() {
        DialogSeam::Reset();
        DialogSeam::SetAnswering(true);
        dir = std::make_unique<QTemporaryDir>();
        config = std::make_unique<EnvGuard>(
            "XDG_CONFIG_HOME", QFile::encodeName(dir->filePath(QStringLiteral("config"))));
        dlg = std::make_unique<CTalvoraDlg>();
        dlg->OnInitDialog();
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        // Directory and base name go into the output path: the first section, "Eins", ends up as
        // "Buch[1]_Eins.mp3" in this directory.
        dlg->SetDocumentPath(dir->path() + u'/', QStringLiteral("Buch"));
        dlg->SetApiKey(QStringLiteral("sk-test"));
        dlg->SetBaseUrl(server->baseUrl(QStringLiteral("delay800")));
    }

    // Takes things down in the reverse order of init(): the dialog goes while its configuration
    // directory still exists. The check on pending answers fails a test that queued an answer for
    // a question that never came.
    void cleanup() {
        dlg.reset();
        QCOMPARE(DialogSeam::PendingAnswers(), 0);
        config.reset();
        dir.reset();
    }

    // The estimate stands under the list, whole, at every window size and
    // font, while the results replace one another in the status box and
    // after the run; another document takes it away.
    void theEstimateCanBeRead_data() {
        QTest::addColumn<QSize>("grown");
        QTest::addColumn<int>("pixelSize"); // 0: the default font
        // A default QSize is invalid, which the test reads as "do not resize".
        QTest::newRow("template size") << QSize() << 0;
        QTest::newRow("1500 x 900") << QSize(1500, 900) << 0;
        QTest::newRow("large font") << QSize() << 20;
        QTest::newRow("large font, 1500 x 900") << QSize(1500, 900) << 26;
    }

    void theEstimateCanBeRead() {
        QFETCH(QSize, grown);
        QFETCH(int, pixelSize);
        // Font and size are changed before the run starts, so the estimate line has to be placed
        // by the changed values.
        if (pixelSize > 0) {
            QFont font = dlg->font();
            font.setPixelSize(pixelSize);
            dlg->setFont(font);
        }
        if (grown.isValid())
            dlg->resize(grown);
        open("**Eins** Der erste Abschnitt.\n**Zwei** Der zweite Abschnitt.");
        // Taken while no estimate is shown, to compare with at the end.
        const QRect list = ui(*dlg).sectionList()->geometry();
        ui(*dlg).sectionList()->SetCheck(0, true);
        ui(*dlg).sectionList()->SetCheck(1, true);
        QTest::mouseClick(ui(*dlg).okButton(), Qt::LeftButton);
        // Checked without waiting: the click returns while the run is still going on. No question
        // comes up, as 41 characters cost far less than the default limit.
        QVERIFY(dlg->IsConverting());
        const QString estimate = ui(*dlg).estimateText()->text();
        // Only the bodies count, not the titles: "Der erste Abschnitt." has 20 characters and "Der
        // zweite Abschnitt." has 21.
        QVERIFY2(estimate.startsWith(QStringLiteral("41 Zeichen gehen an OpenAI Sprachausgabe, "
                                                    "etwa 3 s Audio, Kosten")),
                 qPrintable(estimate));
        QVERIFY2(unreadable().isEmpty(), qPrintable(unreadable()));
        // The first result replaces the estimate in the status box, not
        // under the list.
        QTRY_VERIFY_WITH_TIMEOUT(
            ui(*dlg).statusText()->text().contains(QStringLiteral(" erfolgreich")), 10000);
        QCOMPARE(ui(*dlg).estimateText()->text(), estimate);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsConverting(), 20000);
        QCOMPARE(ui(*dlg).estimateText()->text(), estimate);
        QVERIFY2(unreadable().isEmpty(), qPrintable(unreadable()));

        QVERIFY(writeFile(dir->filePath(QStringLiteral("Anderes.rtf")), "{\\rtf1 {\\b A} a}"));
        QVERIFY(dlg->LoadDocument(dir->filePath(QStringLiteral("Anderes.rtf"))));
        QVERIFY(!ui(*dlg).estimateText()->isVisible());
        // The list has its whole height again.
        QCOMPARE(ui(*dlg).sectionList()->geometry(), list);
    }

    // limit: the pref.ini entry ("<unset>" for none); price: US dollars per
    // million characters of tts-1 ("" for the table's 15).
    void aRunAboveTheLimitAsksFirst_data() {
        QTest::addColumn<QString>("limit");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QMessageBox::StandardButton>("answer"); // NoButton: not asked
        QTest::addColumn<QString>("cost");                       // as the question says it
        // The 1240 characters at 15 dollars per million come to 0.0186 dollars, shown as 0,02 €,
        // well below 0.50.
        QTest::newRow("below the default limit") << "<unset>"
                                                 << "" << QMessageBox::NoButton << "";
        // At 500 dollars per million the same text costs 0.62 dollars, shown as 0,53 €, just above
        // the default limit.
        QTest::newRow("above the default limit") << "<unset>"
                                                 << "500" << QMessageBox::Yes << "etwa 0,53 €";
        QTest::newRow("0 always asks") << "0"
                                       << "" << QMessageBox::Yes << "etwa 0,02 €";
        QTest::newRow("no, thanks") << "0"
                                    << "" << QMessageBox::No << "etwa 0,02 €";
        // An empty entry is not the same as a missing one: missing means 0.50, empty turns the
        // question off even at the high price.
        QTest::newRow("empty never asks") << ""
                                          << "500" << QMessageBox::NoButton << "";
        QTest::newRow("a higher limit") << "1.00"
                                        << "500" << QMessageBox::NoButton << "";
        // An unknown cost cannot be held against the limit, so the run asks although a limit above
        // zero is set.
        QTest::newRow("no price known")
            << "0.50"
            << "<none>" << QMessageBox::Yes
            << "Kosten unbekannt (kein Preis für „mein-modell“ in pref.ini)";
    }

    void aRunAboveTheLimitAsksFirst() {
        QFETCH(QString, limit);
        QFETCH(QString, price);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(QString, cost);
        // The dialog has been open since init(), so the run must pick these entries up from
        // pref.ini later than at its start.
        if (limit != "<unset>")
            QVERIFY(ProfileFile::WriteString(pref(), "Settings", "CONFIRM-ABOVE-EURO", limit));
        if (price == "<none>")
            QVERIFY(ProfileFile::WriteString(pref(), "Settings", "MODEL", "mein-modell"));
        else if (!price.isEmpty())
            QVERIFY(ProfileFile::WriteString(pref(), "Settings", "PRICE-tts-1-CHARACTERS", price));
        dlg->SetBaseUrl(server->baseUrl(QStringLiteral("mp3")));
        // The second section stays unticked, so the question has to count 1240 characters and not
        // the four of "kurz".
        open(QStringLiteral("**Eins** ") + body() + QStringLiteral("\n**Zwei** kurz"));
        ui(*dlg).sectionList()->SetCheck(0, true);
        // The server is shared by all rows, so only the difference counts.
        const int before = static_cast<int>(server->requests().size());
        // Queued before the click, because the question comes up while the click is still being
        // handled.
        if (answer != QMessageBox::NoButton)
            DialogSeam::AnswerMessage(answer);
        QTest::mouseClick(ui(*dlg).okButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsConverting(), 20000);
        QCOMPARE(DialogSeam::PendingAnswers(), 0);

        const QStringList asked = ShownMessages();
        if (answer == QMessageBox::NoButton) {
            QCOMPARE(asked, QStringList());
        } else {
            // Comparing the whole list also proves that the question came exactly once.
            QCOMPARE(asked, QStringList{QStringLiteral("Etwa 1.240 Zeichen gehen an OpenAI "
                                                       "Sprachausgabe, etwa 1 min 29 s Audio, "
                                                       "%1 – umwandeln?")
                                            .arg(cost)});
            QCOMPARE(DialogSeam::ShownLog().front().caption, QStringLiteral("Kosten"));
        }
        const int sent = static_cast<int>(server->requests().size()) - before;
        if (answer == QMessageBox::No) {
            // Nothing goes out; the ticks stay for another try.
            QCOMPARE(sent, 0);
            QCOMPARE(ui(*dlg).sectionList()->GetCheck(0), 1);
            QCOMPARE(ui(*dlg).statusText()->text(),
                     QStringLiteral("Nicht umgewandelt: die Kosten wurden nicht bestätigt."));
        } else {
            QCOMPARE(sent, 1);
            QVERIFY(QFile::exists(dir->filePath(QStringLiteral("Buch[1]_Eins.mp3"))));
        }
    }

    // Setup's field takes the amount as a German writes it or with a point;
    // empty means never, what is no amount is refused.
    void setupKeepsTheLimit_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored"); // "<unset>": not written
        QTest::addColumn<QString>("message");
        // Leaving the default as it is writes no entry, so the limit stays unset.
        QTest::newRow("as shown") << "0,50"
                                  << "<unset>"
                                  << "";
        QTest::newRow("German") << "0,2"
                                << "0.20"
                                << "";
        QTest::newRow("with a point") << "1.5"
                                      << "1.50"
                                      << "";
        QTest::newRow("with the sign") << "2 €"
                                       << "2.00"
                                       << "";
        QTest::newRow("always") << "0"
                                << "0.00"
                                << "";
        // Stored as an empty entry, since a missing one would bring back the default of 0.50.
        QTest::newRow("never") << ""
                               << ""
                               << "";
        QTest::newRow("no amount") << "viel"
                                   << "<unset>"
                                   << "„viel“ ist kein Betrag in Euro (zum Beispiel 0,50; 0 fragt "
                                      "immer, leer nie).";
        QTest::newRow("below zero") << "-1"
                                    << "<unset>"
                                    << "„-1“ ist kein Betrag in Euro (zum Beispiel 0,50; 0 fragt "
                                       "immer, leer nie).";
    }

    void setupKeepsTheLimit() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, message);
        QString shown;
        // Runs inside the click on Setup below. The captured locals outlive it, and "shown" is
        // read only after that click has returned.
        DialogSeam::AnswerDialog([&](QDialog* dialog) {
            auto* setUp = static_cast<SetUp*>(dialog);
            dialog->show();
            shown = setUp->m_confirmAboveEdit->text();
            setUp->m_confirmAboveEdit->clear();
            setUp->m_confirmAboveEdit->insert(typed); // as typed; "€" is no key of QTest
            QTest::mouseClick(setUp->m_okButton, Qt::LeftButton);
            // A refused amount leaves the dialog open after OK, which counts as a rejection here;
            // hide() then closes it so that the click on Setup can return.
            const int result = setUp->isVisible() ? int(QDialog::Rejected) : setUp->result();
            dialog->hide();
            return result;
        });
        if (!message.isEmpty())
            DialogSeam::AnswerMessage(QMessageBox::Ok);
        QTest::mouseClick(ui(*dlg).setupButton(), Qt::LeftButton);
        QCOMPARE(shown, QStringLiteral("0,50"));
        QCOMPARE(ShownMessages(), message.isEmpty() ? QStringList() : QStringList{message});
        // The fallback "<unset>" tells an entry that is missing from one that is there but empty.
        QCOMPARE(ProfileFile::ReadString(pref(), "Settings", "CONFIRM-ABOVE-EURO", "<unset>"),
                 stored);
    }

    // The batch prints what the run sends and costs and never asks.
    void theBatchNeverAsks() {
        // A limit of 0 makes the window ask at any price, so it is the strictest setting to show
        // that the batch does not.
        QVERIFY(ProfileFile::WriteString(pref(), "Settings", "CONFIRM-ABOVE-EURO", "0"));
        const QString document = dir->filePath(QStringLiteral("Batch.rtf"));
        QVERIFY(writeFile(document, "{\\rtf1 {\\b Eins} Ein Satz.}"));
        // The batch gets its key and address from the environment, not from the dialog that init()
        // set up. Both guards have to live until the batch is done.
        const EnvGuard key("OPENAI_API_KEY", "sk-batch");
        const EnvGuard url("OPENAI_BASE_URL", server->baseUrl(QStringLiteral("mp3")).toUtf8());
        const BatchOutcome outcome = BatchOutcome::Of({"--convert", document});
        QCOMPARE(outcome.code, 0);
        // Again only the body counts: "Ein Satz." has 9 characters.
        QVERIFY(outcome.err.startsWith("9 Zeichen gehen an OpenAI Sprachausgabe"));
        QVERIFY(DialogSeam::ShownLog().empty());
    }
};

QTEST_MAIN(TestPaidRuns)
#include "tst_paidruns.moc"
