// The main window's settings (the API key, the service, the engine) and its
// about box.
#include "app/ui/CTalvoraDlg.h"

#include "app/ui/CAboutDlg.h"
#include "app/ui/DialogSeam.h"
#include "app/ui/SetUp.h"
#include "settings/ApiKeyStore.h"
#include "settings/Settings.h"

#include <QCoreApplication>

QString CTalvoraDlg::PrefPath() const {
    return Settings::PrefPath(QCoreApplication::applicationDirPath());
}

void CTalvoraDlg::LoadApiKey() {
    const ApiKeyStore store(PrefPath());
    m_baseUrl = store.ReadBaseUrl();
    const QString key = store.ReadKey();
    if (!key.isEmpty()) {
        m_apiKey = key;
        return;
    }
    // First start: ask for the key before the window is shown.
    SetUp dialog(this, PrefPath());
    if (DialogSeam::Exec(&dialog) != QDialog::Accepted)
        return;
    const QString entered = store.ReadKey();
    if (!entered.isEmpty())
        m_apiKey = entered;
    m_baseUrl = store.ReadBaseUrl();
}

void CTalvoraDlg::OnBnClickedSetup() {
    SetUp dialog(this, PrefPath());
    dialog.m_apiKey = m_apiKey;
    if (DialogSeam::Exec(&dialog) != QDialog::Accepted)
        return;
    const ApiKeyStore store(PrefPath());
    const QString key = store.ReadKey();
    if (!key.isEmpty())
        m_apiKey = key;
    m_baseUrl = store.ReadBaseUrl();
    ShowEngine();
    // Another engine or pronunciation list makes other files current.
    RefillSectionList();
}

void CTalvoraDlg::OnAbout() {
    CAboutDlg about(this);
    DialogSeam::Exec(&about);
}
