#include "WindowControls.h"
#include "app/ui/CAboutDlg.h"
#include "app/ui/CTalvoraDlg.h"
#include "app/ui/DialogSeam.h"
#include "app/ui/PronunciationDlg.h"
#include "app/ui/SetUp.h"
#include "app/ui/TextFit.h"
#include "settings/ProfileFile.h"
#include "speech/ConversionRun.h"
#include "speech/OpenAiSpeechEngine.h"
#include "speech/SpeechEngine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Why control does not show its whole text inside window; empty when it
// does. A label or check box is at least as large as its size hint (a
// wrapping one as high as its text needs at its width, and as wide as its
// longest word); a push button has room for its text and icon inside its
// frame, a drop-down list for its longest entry.
QString whyCut(QWidget* control, QWidget* window) {
    const QRect place(control->mapTo(window, QPoint(0, 0)), control->size());
    if (!window->rect().contains(place))
        return QStringLiteral("reaches beyond the window");
    if (auto* label = qobject_cast<QLabel*>(control)) {
        if (label->text().isEmpty())
            return {};
        if (label->wordWrap()) {
            if (label->minimumSizeHint().width() > label->width())
                return QStringLiteral("a word is wider than the label");
            if (label->heightForWidth(label->width()) > label->height())
                return QStringLiteral("the wrapped text is higher than the label");
            return {};
        }
        const QSize hint = label->sizeHint();
        if (hint.width() > label->width() || hint.height() > label->height())
            return QStringLiteral("needs %1x%2").arg(hint.width()).arg(hint.height());
    } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
        const QSize hint = box->sizeHint();
        if (hint.width() > box->width() || hint.height() > box->height())
            return QStringLiteral("needs %1x%2").arg(hint.width()).arg(hint.height());
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        if (combo->sizeHint().width() > combo->width())
            return QStringLiteral("its longest entry needs %1 pixels")
                .arg(combo->sizeHint().width());
    } else if (auto* button = qobject_cast<QPushButton*>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        if (button->autoDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        if (button->isDefault())
            option.features |= QStyleOptionButton::DefaultButton;
        const QRect room =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        int needed = button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width();
        if (!button->icon().isNull())
            needed += button->iconSize().width() + 4;
        if (needed > room.width())
            return QStringLiteral("text needs %1 pixels, the button has %2")
                .arg(needed)
                .arg(room.width());
    }
    return {};
}

// Every visible control of window that cuts its text, and why.
QStringList cutTexts(QWidget* window) {
    QStringList cut;
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (!control->isVisibleTo(window))
            continue;
        const QString why = whyCut(control, window);
        if (!why.isEmpty())
            cut << QStringLiteral("%1 \"%2\": %3")
                       .arg(QLatin1String(control->metaObject()->className()),
                            control->property("text").toString(), why);
    }
    return cut;
}

} // namespace

// At its default size every dialog shows the whole text of each label, check
// box, button and drop-down list.
class TestTextsFit : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_config;

    QString pref() const { return m_config->filePath(QStringLiteral("sprechwerk/pref.ini")); }

private slots:
    void init() {
        DialogSeam::Reset();
        DialogSeam::SetAnswering(true);
        m_config = std::make_unique<QTemporaryDir>();
        QVERIFY(m_config->isValid());
        qputenv("XDG_CONFIG_HOME", m_config->path().toLocal8Bit());
    }

    void cleanup() { QCOMPARE(DialogSeam::PendingAnswers(), 0); }

    // A label that needs more height pushes down what starts at its lower
    // edge or below, and leaves what is beside it where it was.
    void aGrownLabelPushesDownWhatIsBelow() {
        QWidget dialog;
        auto* label = new QLabel(QStringLiteral("Ein langer Hinweis, der in diesem schmalen "
                                                "Feld über mehrere Zeilen umbrechen muss."),
                                 &dialog);
        label->setWordWrap(true);
        label->setGeometry(10, 10, 120, 16);
        auto* touching = new QCheckBox(QStringLiteral("Gleich darunter"), &dialog);
        touching->setGeometry(10, 26, 200, 20);
        auto* lower = new QCheckBox(QStringLiteral("Weiter unten"), &dialog);
        lower->setGeometry(10, 60, 200, 20);
        auto* beside = new QPushButton(QStringLiteral("Daneben"), &dialog);
        beside->setGeometry(200, 10, 80, 24);
        TextFit::FitChildren(&dialog, QSize(300, 100), 10);
        const int extra = label->height() - 16;
        QVERIFY(extra > 0);
        QCOMPARE(touching->y(), 26 + extra);
        QCOMPARE(lower->y(), 60 + extra);
        QCOMPARE(beside->y(), 10);
        QVERIFY(label->geometry().bottom() < touching->y());
    }

    void dialogs_data() {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("Einstellungen") << "SetUp";
        QTest::newRow("Aussprache") << "PronunciationDlg";
        QTest::newRow("Informationen") << "CAboutDlg";
    }

    void dialogs() {
        QFETCH(QString, dialog);
        std::unique_ptr<QDialog> shown;
        if (dialog == QLatin1String("SetUp"))
            shown = std::make_unique<SetUp>(nullptr, pref());
        else if (dialog == QLatin1String("PronunciationDlg"))
            shown = std::make_unique<PronunciationDlg>(nullptr, PronunciationList());
        else
            shown = std::make_unique<CAboutDlg>(nullptr);
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
        const QStringList cut = cutTexts(shown.get());
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
    }

    // The about box's text runs in lines of a readable length (about 45
    // characters), not in a narrow column.
    void theAboutTextHasReadableLines() {
        CAboutDlg about(nullptr);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        const auto* text = about.findChild<QLabel*>(QStringLiteral("aboutText"));
        QVERIFY(text);
        QVERIFY2(text->width() >= 40 * text->fontMetrics().averageCharWidth(),
                 qPrintable(QString::number(text->width())));
    }

    // The main window with each engine named under the buttons, and the
    // labels beside the sliders at every value they show.
    void mainWindow_data() {
        QTest::addColumn<QString>("engine");
        for (const SpeechEngine::Description& engine : SpeechEngine::All())
            QTest::newRow(qPrintable(engine.key)) << engine.key;
    }

    void mainWindow() {
        QFETCH(QString, engine);
        QVERIFY(ProfileFile::WriteString(pref(), "Settings", "ENGINE", engine));
        CTalvoraDlg dlg;
        dlg.OnInitDialog();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QStringList cut = cutTexts(&dlg);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));

        for (QSlider* slider : {ui(dlg).speedSlider(), ui(dlg).fontSizeSlider()}) {
            for (int value = slider->minimum(); value <= slider->maximum(); ++value) {
                slider->setValue(value);
                cut = cutTexts(&dlg);
                QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
            }
        }
    }

    void messageBoxes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("buttons");

        QTest::newRow("unsaved changes")
            << "Das Dokument wurde geändert. Sollen die Änderungen gespeichert werden?"
            << int(DialogSeam::Icon::Question)
            << int(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        QTest::newRow("engine retired")
            << OpenAiSpeechEngine::Describe().retiredText +
                   QStringLiteral("\n\nSoll künftig \"OpenAI Realtime\" sprechen?")
            << int(DialogSeam::Icon::Warning) << int(QMessageBox::Yes | QMessageBox::No);
        QTest::newRow("unusable address")
            << "Die Dienstadresse ist ungültig. Erlaubt sind https-Adressen, http nur für diesen "
               "Rechner (localhost)."
            << int(DialogSeam::Icon::None) << int(QMessageBox::Ok);
        QTest::newRow("save failed")
            << "Das Dokument konnte nicht gespeichert werden:\n/home/benutzer/Dokumente/"
               "Hörbuch.rtf\n\nZugriff verweigert"
            << int(DialogSeam::Icon::Error) << int(QMessageBox::Ok);
    }

    void messageBoxes() {
        QFETCH(QString, text);
        QFETCH(int, icon);
        QFETCH(int, buttons);
        const std::unique_ptr<QMessageBox> box = DialogSeam::MessageBox(
            nullptr, text, QStringLiteral("Sprechwerk"), static_cast<DialogSeam::Icon>(icon),
            QMessageBox::StandardButtons(buttons));
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        const QStringList cut = cutTexts(box.get());
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
    }
};

QTEST_MAIN(TestTextsFit)
#include "tst_textsfit.moc"
