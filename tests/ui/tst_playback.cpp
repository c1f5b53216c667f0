#include "Markup.h"
#include "TestPaths.h"
#include "WindowControls.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"
#include "controls/ui/CReportCtrl.h"
#include "document/TextSegment.h"
#include "document/ui/RichEditor.h"
#include "playback/AudioLibrary.h"

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

class TestPlayback : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<CTalvoraDlg> dlg;

    void click(int row, int column, Qt::MouseButton button = Qt::LeftButton) {
        CReportCtrl* list = ui(*dlg).sectionList();
        const QRect cell = list->visualRect(list->model()->index(row, column));
        QTest::mouseClick(list->viewport(), button, {}, cell.center());
    }

    void place(const QString& fixture, const QString& name) {
        QVERIFY(QFile::copy(testDataPath("audio/" + fixture), dir->filePath(name)));
    }

    quint32 stream() const { return dlg->PlayingStream(); }

private slots:
    void init() {
        DialogSeam::Reset();
        DialogSeam::SetAnswering(true);
        qputenv("XDG_DATA_HOME", QByteArray("/nonexistent/data"));
        dir = std::make_unique<QTemporaryDir>();
        dlg = std::make_unique<CTalvoraDlg>();
        dlg->OnInitDialog();
        dlg->resize(1200, 700);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        dlg->SetDocumentPath(dir->path() + u'/', QStringLiteral("Doc"));
        place("tone-1s.mp3", "Doc[1]_Erster_Teil.mp3");
        place("tone-300ms.mp3", "Doc[2]_Kurz.mp3");
        place("not-mp3.mp3", "Doc[3]_Kaputt.mp3");
        ui(*dlg).richEdit()->SetRichText(
            markup("** Erster Teil ** eins\n**Kurz** zwei\n**Kaputt** drei\n**Fehlt** vier"));
        dlg->RebuildSections();
    }

    void cleanup() {
        dlg.reset();
        QCOMPARE(DialogSeam::PendingAnswers(), 0);
    }

    void clickPlaysAndClickStops() {
        click(0, 0); // the tick and image column neither plays nor stops
        QCOMPARE(stream(), 0u);
        click(0, 2);
        QVERIFY(stream() != 0);
        QCOMPARE(AudioLibrary::ChannelIsActive(stream()), AudioLibrary::kPlaying);
        QCOMPARE(ui(*dlg).statusText()->text(), QStringLiteral("play.. \nDoc[1]_Erster_Teil.mp3"));
        click(0, 0);
        QCOMPARE(AudioLibrary::ChannelIsActive(stream()), AudioLibrary::kPlaying);
        // A click on another row while playing only stops.
        click(1, 3);
        QCOMPARE(stream(), 0u);
        click(1, 3);
        QVERIFY(stream() != 0);
        QCOMPARE(ui(*dlg).statusText()->text(), QStringLiteral("play.. \nDoc[2]_Kurz.mp3"));
    }

    void aFinishedStreamIsReplaced() {
        click(1, 1);
        const quint32 first = stream();
        QVERIFY(first != 0);
        QTRY_COMPARE_WITH_TIMEOUT(AudioLibrary::ChannelIsActive(first), AudioLibrary::kStopped,
                                  5000);
        click(0, 1);
        QVERIFY(stream() != 0 && stream() != first);
        // The finished stream was freed: its handle is no stream any more.
        AudioLibrary::ChannelPlay(first);
        QCOMPARE(AudioLibrary::ChannelIsActive(first), AudioLibrary::kStopped);
    }

    void missingAndBrokenFiles() {
        click(3, 2);
        QCOMPARE(ui(*dlg).statusText()->text(), QStringLiteral("Die Datei existiert nicht."));
        QCOMPARE(stream(), 0u);
        DialogSeam::AnswerMessage(QMessageBox::Ok);
        click(2, 2);
        QCOMPARE(stream(), 0u);
        QCOMPARE(DialogSeam::ShownLog().back().text,
                 QStringLiteral("Fehler beim Laden der MP3-Datei"));
        QCOMPARE(DialogSeam::ShownLog().back().caption, QStringLiteral("Fehler"));
        QCOMPARE(ui(*dlg).statusText()->text(), QStringLiteral("play.. \nDoc[3]_Kaputt.mp3"));
    }

    // A title with characters no file name on a FAT or SMB mount takes, and
    // too long for a file name: the conversion writes the shortened, safe
    // name, and playback finds that same file.
    void aTitleUnfitForAFileNamePlaysItsShortenedSafeFile() {
        const QString title = QStringLiteral("Was? Teil: 1/2 <neu>") + QString(300, u'x');
        ui(*dlg).richEdit()->SetRichText(markup("**Eins** a\n**" + title + "** b"));
        dlg->RebuildSections();
        // 255 bytes: "Doc", "[2]_", the 20 characters of the safe title's
        // start, 224 of its x and ".mp3".
        const QString name = QStringLiteral("Doc[2]_Was__Teil__1_2__neu_") + QString(224, u'x') +
                             QStringLiteral(".mp3");
        QCOMPARE(name.toUtf8().size(), 255);
        place("tone-1s.mp3", name);
        click(1, 2);
        QVERIFY(stream() != 0);
        QCOMPARE(ui(*dlg).statusText()->text(), QStringLiteral("play.. \n") + name);
    }

    void aSortedListPlaysAndScrollsToTheRowsOwnSection() {
        // A long document, so that scrolling shows.
        QString source;
        for (int s = 0; s < 4; ++s) {
            source += QStringLiteral("**Teil %1**\n").arg(s + 1);
            for (int line = 0; line < 40; ++line)
                source += QStringLiteral("Zeile %1 von Teil %2\n").arg(line).arg(s + 1);
        }
        ui(*dlg).richEdit()->SetRichText(markup(source));
        dlg->RebuildSections();
        place("tone-300ms.mp3", "Doc[3]_Teil_3.mp3");
        ui(*dlg).sectionList()->SortItems(1, false); // 4, 3, 2, 1
        QCOMPARE(ui(*dlg).sectionList()->GetItemText(1, 2), QStringLiteral("Teil 3"));
        click(1, 2);
        QCOMPARE(ui(*dlg).statusText()->text(), QStringLiteral("play.. \nDoc[3]_Teil_3.mp3"));

        click(1, 2, Qt::RightButton);
        const TextSegment& third = g_textSegments[2];
        QCOMPARE(ui(*dlg).richEdit()->GetSel(),
                 (CharRange{third.textRange.cpMin + 1, third.textRange.cpMin + 1}));
        QCOMPARE(ui(*dlg).richEdit()->GetFirstVisibleLine(),
                 ui(*dlg).richEdit()->LineFromChar(third.textRange.cpMin) - 2);
        QVERIFY(ui(*dlg).richEdit()->hasFocus());
    }

    void rightClickBelowTheRowsDoesNothing() {
        const CharRange before = ui(*dlg).richEdit()->GetSel();
        CReportCtrl* list = ui(*dlg).sectionList();
        QTest::mouseClick(list->viewport(), Qt::RightButton, {},
                          QPoint(20, list->viewport()->height() - 5));
        QCOMPARE(ui(*dlg).richEdit()->GetSel(), before);
    }
};

QTEST_MAIN(TestPlayback)
#include "tst_playback.moc"
