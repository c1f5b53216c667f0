#include "app/ui/CTalvoraApp.h"

#include "app/CommandLine.h"
#include "app/SignalWatcher.h"
#include "app/ui/CTalvoraDlg.h"

#include <QGuiApplication>
#include <QSessionManager>

CTalvoraApp theApp;

int CTalvoraApp::InitInstance(const QStringList& arguments) {
    CTalvoraDlg dialog;
    const CommandLine::DocumentArgument document = CommandLine::parse(arguments);
    dialog.SetDocumentPath(document.folder, document.name, document.source);
    // Log-out, shutdown and kill end the program cleanly.
    SignalWatcher watcher;
    QObject::connect(&watcher, &SignalWatcher::received, &dialog, &CTalvoraDlg::OnTerminateSignal);
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &dialog,
                     [&dialog](QSessionManager& manager) {
                         const bool mayAsk = manager.allowsInteraction();
                         if (!dialog.OnSessionEnd(mayAsk))
                             manager.cancel();
                         if (mayAsk)
                             manager.release();
                     });
    dialog.DoModal();
    return 0;
}
