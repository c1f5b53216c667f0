// The section list explains itself: each state image says in its tool tip
// what the file's fingerprint tells (current, missing, outdated and why),
// rows stay in the normal colours after a load, and the images stay inside
// their rows whatever the font.
#include "EnvGuard.h"
#include "FakeSpeechEngine.h"
#include "Markup.h"
#include "TestFiles.h"
#include "WindowControls.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"
#include "controls/SectionColumn.h"
#include "controls/ui/CReportCtrl.h"
#include "document/ui/RichEditor.h"
#include "settings/ProfileFile.h"
#include "speech/PronunciationList.h"
#include "speech/SpeechEngine.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The options a list's own delegate paints a cell with.
class CellOption : public QStyledItemDelegate {
public:
    QStyleOptionViewItem of(const CReportCtrl& list, const QModelIndex& index) const {
        QStyleOptionViewItem option;
        option.initFrom(list.viewport());
        option.font = list.font();
        option.fontMetrics = QFontMetrics(list.font());
        option.decorationSize = list.iconSize();
        option.rect = list.visualRect(index);
        option.widget = &list;
        // As the view sets them for its cells.
        option.decorationAlignment = Qt::AlignCenter;
        option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        initStyleOption(&option, index);
        return option;
    }
};

} // namespace

class TestListStates : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<EnvGuard> config;
    std::unique_ptr<CTalvoraDlg> dlg;

    QString path(const QString& name) const { return dir->filePath(name); }
    QString pref() const { return path("config/sprechwerk/pref.ini"); }

    void show(const QString& source) {
        ui(*dlg).richEdit()->SetRichText(markup(source));
        dlg->RebuildSections();
    }

    QString tip(int row = 0) const { return ui(*dlg).sectionList()->GetItemToolTip(row, 0); }

private slots:
    void initTestCase() { SpeechEngine::Register(FakeSpeechEngine::Describe()); }

    void init() {
        DialogSeam::Reset();
        DialogSeam::SetAnswering(true);
        dir = std::make_unique<QTemporaryDir>();
        config = std::make_unique<EnvGuard>("XDG_CONFIG_HOME", QFile::encodeName(path("config")));
        QVERIFY(ProfileFile::WriteString(pref(), "Settings", "ENGINE", FakeSpeechEngine::kKey));
        FakeSpeechEngine::Shared().Reset();
        dlg = std::make_unique<CTalvoraDlg>();
        dlg->OnInitDialog();
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        dlg->SetDocumentPath(dir->path() + u'/', QStringLiteral("Buch"));
    }

    void cleanup() {
        dlg.reset();
        QCOMPARE(DialogSeam::PendingAnswers(), 0);
        config.reset();
        dir.reset();
    }

    // A file made by a run is current; each change since says itself in
    // the tool tip of the section's image.
    void theImageSaysWhyAFileIsOutdated_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("tip");
        QTest::newRow("nothing") << "nothing"
                                 << "aktuell";
        QTest::newRow("text") << "text"
                              << "veraltet: anderer Text";
        QTest::newRow("voice") << "voice"
                               << "veraltet: andere Stimme";
        QTest::newRow("speed") << "speed"
                               << "veraltet: anderes Tempo";
        QTest::newRow("pronunciation") << "pronunciation"
                                       << "veraltet: andere Aussprache";
        QTest::newRow("loudness") << "loudness"
                                  << "veraltet: andere Lautheit";
        QTest::newRow("engine") << "engine"
                                << "veraltet: andere Sprachausgabe";
        QTest::newRow("voice and text") << "voice and text"
                                        << "veraltet: andere Stimme, anderer Text";
        QTest::newRow("a file not ours") << "not ours"
                                         << "veraltet: ohne Angabe, woraus sie gemacht wurde";
        QTest::newRow("no file") << "no file"
                                 << "fehlt";
    }

    void theImageSaysWhyAFileIsOutdated() {
        QFETCH(QString, change);
        QFETCH(QString, tip);
        const QString source = QStringLiteral("**Eins** _bert_ Der Text des Abschnitts.\n"
                                              "**Zwei** Ohne Datei.");
        show(source);
        QCOMPARE(this->tip(1), QStringLiteral("fehlt"));
        ui(*dlg).sectionList()->SetCheck(0, true);
        QTest::mouseClick(ui(*dlg).okButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->IsConverting(), 20000);
        const QString file = path("Buch[1]_Eins.mp3");
        QVERIFY(QFile::exists(file));
        QCOMPARE(this->tip(), QStringLiteral("aktuell"));

        if (change == "text") {
            show("**Eins** _bert_ Ein anderer Text des Abschnitts.\n**Zwei** Ohne Datei.");
        } else if (change == "voice") {
            show("**Eins** _anna_ Der Text des Abschnitts.\n**Zwei** Ohne Datei.");
        } else if (change == "voice and text") {
            show("**Eins** _anna_ Ein anderer Text.\n**Zwei** Ohne Datei.");
        } else if (change == "speed") {
            ui(*dlg).richEdit()->SetSel(12, 12);
            ui(*dlg).speedSlider()->setValue(8);
            dlg->RefillSectionList();
        } else if (change == "pronunciation") {
            QVERIFY(writeFile(PronunciationList::PathFor(pref()), "Text\tTekst\n"));
            dlg->RefillSectionList();
        } else if (change == "loudness") {
            QVERIFY(ProfileFile::WriteString(pref(), "Settings", "LOUDNESS", "-20"));
            dlg->RefillSectionList();
        } else if (change == "engine") {
            QVERIFY(ProfileFile::WriteString(pref(), "Settings", "ENGINE", "local"));
            dlg->RefillSectionList();
        } else if (change == "not ours") {
            QVERIFY(writeFile(file, QByteArray(4096, '\x55')));
            dlg->RefillSectionList();
        } else if (change == "no file") {
            QVERIFY(QFile::remove(file));
            dlg->RefillSectionList();
        }
        QCOMPARE(this->tip(), tip);
        QCOMPARE(this->tip(1), QStringLiteral("fehlt"));
    }

    // A sorted list keeps each row's tip with its row.
    void theTipTravelsWithItsRow() {
        show("**A** eins\n**B** zwei");
        QVERIFY(writeFile(path("Buch[2]_B.mp3"), QByteArray(64, 'x')));
        dlg->RefillSectionList();
        CReportCtrl* list = ui(*dlg).sectionList();
        QCOMPARE(tip(1), QStringLiteral("veraltet: ohne Angabe, woraus sie gemacht wurde"));
        list->SortItems(SectionColumn::Title, false);
        QCOMPARE(list->GetItemText(0, SectionColumn::Title), QStringLiteral("B"));
        QCOMPARE(tip(0), QStringLiteral("veraltet: ohne Angabe, woraus sie gemacht wurde"));
        QCOMPARE(tip(1), QStringLiteral("fehlt"));
    }

    // The rows of a loaded document are made while the list waits for the
    // load; once it is shown they are drawn as any row is, not in the grey
    // of a disabled list.
    void rowsAfterALoadAreNotDrawnAsDisabled() {
        QVERIFY(writeFile(path("Geladen.rtf"), "{\\rtf1 {\\b Eins} a\\par {\\b Zwei} b}"));
        QVERIFY(dlg->LoadDocument(path("Geladen.rtf")));
        CReportCtrl* list = ui(*dlg).sectionList();
        QCOMPARE(list->GetItemCount(), 2);
        QVERIFY(list->isEnabled());
        const QColor normal = list->palette().color(QPalette::Active, QPalette::WindowText);
        QVERIFY(normal != list->palette().color(QPalette::Disabled, QPalette::WindowText));
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < SectionColumn::Count; ++column)
                QCOMPARE(list->GetItemTextColor(row, column), normal);
        }
        // What the delegate paints the title with.
        const CellOption cell;
        const QStyleOptionViewItem option =
            cell.of(*list, list->model()->index(0, SectionColumn::Title));
        QCOMPARE(option.palette.color(QPalette::Active, QPalette::Text), normal);
    }

    // Whatever the font (and so the rows' height), each row's image lies
    // inside its row and beside its tick box, never over either neighbour.
    void imagesStayInsideTheirRows_data() {
        QTest::addColumn<int>("pixelSize");
        for (const int size : {5, 7, 9, 12, 16, 24, 36})
            QTest::newRow(qPrintable(QStringLiteral("%1 px").arg(size))) << size;
    }

    void imagesStayInsideTheirRows() {
        QFETCH(int, pixelSize);
        CReportCtrl* list = ui(*dlg).sectionList();
        QFont font = list->font();
        font.setPixelSize(pixelSize);
        list->setFont(font);
        show("**Eins** a\n**Zwei** b\n**Drei** c");
        QVERIFY(writeFile(path("Buch[2]_Zwei.mp3"), QByteArray(64, 'x')));
        dlg->RefillSectionList();
        QApplication::processEvents();
        const CellOption cell;
        const QStyle* style = list->style();
        QRect previous;
        for (int row = 0; row < list->GetItemCount(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            const QStyleOptionViewItem option = cell.of(*list, index);
            const QRect image =
                style->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, list);
            const QRect box =
                style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
            QVERIFY2(option.rect.contains(image),
                     qPrintable(QStringLiteral("row %1: image %2,%3 %4x%5 outside row %6..%7")
                                    .arg(row)
                                    .arg(image.x())
                                    .arg(image.y())
                                    .arg(image.width())
                                    .arg(image.height())
                                    .arg(option.rect.top())
                                    .arg(option.rect.bottom())));
            QVERIFY2(!image.intersects(box), qPrintable(QStringLiteral("row %1").arg(row)));
            QVERIFY(!image.intersects(previous));
            QCOMPARE(image.size(), list->iconSize());
            previous = option.rect;
        }
    }
};

QTEST_MAIN(TestListStates)
#include "tst_liststates.moc"
