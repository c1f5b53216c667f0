#include "app/CTalvoraApp.h"

#include "app/CTalvoraDlg.h"

CTalvoraApp theApp;

int CTalvoraApp::InitInstance(const QStringList& arguments) {
    Q_UNUSED(arguments);
    CTalvoraDlg dialog;
    dialog.DoModal();
    return 0;
}
