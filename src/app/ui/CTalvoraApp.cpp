#include "app/ui/CTalvoraApp.h"

#include "app/CommandLine.h"
#include "app/ui/CTalvoraDlg.h"

CTalvoraApp theApp;

int CTalvoraApp::InitInstance(const QStringList& arguments) {
    CTalvoraDlg dialog;
    const CommandLine::DocumentArgument document = CommandLine::parse(arguments);
    dialog.SetDocumentPath(document.folder, document.name);
    dialog.DoModal();
    return 0;
}
