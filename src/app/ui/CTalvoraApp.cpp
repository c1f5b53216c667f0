#include "app/ui/CTalvoraApp.h"

#include "app/ui/CTalvoraDlg.h"
#include "app/CommandLine.h"

CTalvoraApp theApp;

int CTalvoraApp::InitInstance(const QStringList& arguments) {
    CTalvoraDlg dialog;
    const CommandLine::DocumentArgument document = CommandLine::parse(arguments);
    dialog.m_documentFolder = document.folder;
    dialog.m_documentName = document.name;
    dialog.DoModal();
    return 0;
}
