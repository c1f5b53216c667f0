#pragma once

#include "app/ui/MainWindowTemplate.h"
#include "text/CharRange.h"
#include "playback/CAudioPlayer.h"
#include "speech/ConversionRun.h"

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QString>

#include <atomic>
#include <vector>

class CReportCtrl;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;
class QAction;
class QTimer;
class QProgressBar;
class QThread;
struct ConversionJob;
class ConversionController;
class QThreadPool;
class RichEditor;

// The main window: owns the editor, the section list, the current document
// and every handler of the user's actions.
class CTalvoraDlg : public QDialog {
    Q_OBJECT

public:
    explicit CTalvoraDlg(QWidget* parent = nullptr);
    ~CTalvoraDlg() override;

    // Brings the window into its starting state; called once before it is
    // shown.
    bool OnInitDialog();
    // Runs the window until it is closed.
    int DoModal();

    // --- sections ---
    void RebuildSections();
    bool FindBoldRun(int count, CharRange& range, QString& text);
    // Index of the section at the caret, -1 when there is none.
    int SectionAtCaret() const;
    // Empties the list and fills it from the section table; ticks[i] is
    // the saved tick of section i (rows beyond it stay unticked).
    void RefillSectionList(const std::vector<char>& ticks);
    QString SectionAudioPath(int index) const;

    // --- title and voice commands ---
    void OnBnClickedTitle();
    void OnBnClickedVoice();
    void OnEnKillfocusTitleEdit();

    // --- editor events and sliders ---
    void OnEnSelchangeRichEdit();
    void OnEnChangeRichEdit();
    void OnEnMsgfilterRichEdit(int key);
    void OnHScroll(QSlider* slider);
    void ApplyFontSize(int size);

    // --- documents ---
    bool SaveDocument(const QString& path);
    bool LoadDocument(const QString& path);
    void OnBnClickedSave();
    void OnBnClickedLoad();
    void OnDropFiles(const QStringList& paths);
    void OnTimer(int id);
    // What a document write writes, taken on the user-interface thread, so
    // that the auto-save worker never reads the editor or the table.
    struct DocumentSnapshot {
        QString path;
        QByteArray rtf;
        std::vector<double> speeds;
    };
    DocumentSnapshot Snapshot(const QString& path) const;
    // Writes the snapshot unless another write holds m_writeAllowed.
    bool WriteGuarded(const DocumentSnapshot& snapshot);
    static std::vector<double> TableSpeeds();
    static int AutoSaveThread(CTalvoraDlg* window, const DocumentSnapshot& snapshot);
    // Asks whether unsaved changes are to be saved; false when the user
    // cancels (or the save failed), so the caller must not go on.
    bool MaybeSaveChanges();
    bool HasUnsavedChanges() const;
    static constexpr int kAutoSaveTimerId = 999;
    static constexpr int kAutoSaveIntervalMs = 600000;
    QTimer* m_autoSaveTimer = nullptr;

    // --- conversion ---
    void OnBnClickedOk();
    void CopyToClipboard(const QString& text);
    bool IsConverting() const;
    // Blocks until a running conversion has ended (tests, closing).
    void WaitForConversion();
    QString m_baseUrl = QStringLiteral("https://api.openai.com/v1");
    QProgressBar* m_progress = nullptr;
    QLabel* m_engineLabel = nullptr;
    // Sections the service read differently in the last run; marked in
    // the list.
    std::vector<int> m_readDifferently;
    void ShowEngine();

    // --- settings ---
    void LoadApiKey();
    void OnBnClickedSetup();
    QString PrefPath() const;

    // --- about box ---
    void OnAbout();

    // --- playback ---
    void OnNMClickSectionList(int row, int column);
    void OnNMRClickSectionList(int row, int column);

    QIcon m_hIcon;
    QString m_apiKey;
    QLabel* m_statusText = nullptr;
    RichEditor* m_richEdit = nullptr;
    QComboBox* m_voiceCombo = nullptr;
    QLineEdit* m_titleEdit = nullptr;
    QCheckBox* m_hdCheck = nullptr;
    CAudioPlayer m_player;
    QList<QIcon> m_listImages;
    CReportCtrl* m_sectionList = nullptr;
    QString m_documentFolder;
    QString m_documentName;
    QSlider* m_speedSlider = nullptr;
    QLabel* m_speedLabel = nullptr;
    QSlider* m_fontSizeSlider = nullptr;
    QLabel* m_fontSizeLabel = nullptr;
    QPushButton* m_okButton = nullptr;
    std::atomic<int> m_writeAllowed{1};

    QPushButton* m_titleButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_voiceButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_loadButton = nullptr;
    QPushButton* m_setupButton = nullptr;
    QToolButton* m_helpButton = nullptr;
    QAction* m_helpAbout = nullptr;

    // The window's size in the template, before any growth.
    static QSize TemplateSize();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void createControls();
    void setNotBold();
    void setItalic(bool italic);
    void applyTrailingBlankRule(CharRange& selection);

    std::vector<MainWindowTemplate::Placed> m_layout;
    void startAutoSaveTimer();
    void startConversion(std::vector<ConversionJob> jobs, bool sections);
    void onConversionStarting(int index, int count, const ConversionJob& job);
    void onConversionFinished(int index, const ConversionJob& job,
                              const SectionSynthesis::Result& result);
    void onConversionSummary(const ConversionRun::Summary& summary);
    void onConversionEnded();
    void setRunning(bool running);
    ConversionController* m_run = nullptr;
    bool m_runSections = false;
    bool m_modelRetired = false;
    int m_runCount = 0;
    QThreadPool* m_autoSavePool = nullptr;
    bool m_initialised = false;
};
