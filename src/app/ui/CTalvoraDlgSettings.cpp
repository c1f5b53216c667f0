// The main window's settings (the API key, the service, the engine) and its
// about box.
#include "app/ui/CTalvoraDlg.h"

#include "app/ui/CAboutDlg.h"
#include "app/ui/DialogSeam.h"
#include "app/ui/SetUp.h"
#include "settings/ApiKeyStore.h"
#include "settings/Settings.h"
#include "speech/ConversionController.h"
#include "speech/SpeechEngine.h"
#include "speech/SynthesisConfig.h"

#include <QComboBox>
#include <QCoreApplication>

QString CTalvoraDlg::PrefPath() const {
    return Settings::PrefPath(QCoreApplication::applicationDirPath());
}

const QString& CTalvoraDlg::ApiKey() const {
    return m_run->ApiKey();
}

void CTalvoraDlg::SetApiKey(const QString& key) {
    m_run->SetApiKey(key);
}

void CTalvoraDlg::SetBaseUrl(const QString& url) {
    m_run->SetBaseUrl(url);
}

void CTalvoraDlg::LoadApiKey() {
    const ApiKeyStore store(PrefPath());
    SetBaseUrl(store.ReadBaseUrl());
    const QString key = store.ReadKey();
    if (!key.isEmpty()) {
        SetApiKey(key);
        return;
    }
    // A user who chose an engine that speaks without a key is not asked for
    // one at every start.
    if (!SpeechEngine::Describe(SynthesisConfig::StoredEngine(PrefPath())).needsKey)
        return;
    // First start: ask for the key before the window is shown.
    SetUp dialog(this, PrefPath());
    if (DialogSeam::Exec(&dialog) != QDialog::Accepted)
        return;
    const QString entered = store.ReadKey();
    if (!entered.isEmpty())
        SetApiKey(entered);
    SetBaseUrl(store.ReadBaseUrl());
}

void CTalvoraDlg::OnBnClickedSetup() {
    SetUp dialog(this, PrefPath());
    const ApiKeyStore store(PrefPath());
    // The stored key, not the one in force: OPENAI_API_KEY shown in the
    // field would be stored by OK.
    dialog.m_apiKey = store.StoredKey();
    dialog.m_sampleVoice = m_voiceCombo->currentText();
    if (DialogSeam::Exec(&dialog) != QDialog::Accepted)
        return;
    const QString key = store.ReadKey();
    if (!key.isEmpty())
        SetApiKey(key);
    SetBaseUrl(store.ReadBaseUrl());
    ShowEngine();
    // Another engine or pronunciation list makes other files current.
    RefillSectionList();
}

void CTalvoraDlg::OnAbout() {
    CAboutDlg about(this);
    DialogSeam::Exec(&about);
}
