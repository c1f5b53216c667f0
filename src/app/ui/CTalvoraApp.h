#pragma once

#include <QStringList>

// The application: reads the command line, runs the main window until it is
// closed, and ends the program.
class CTalvoraApp {
public:
    // Returns the process exit code.
    int InitInstance(const QStringList& arguments);
};

extern CTalvoraApp theApp;
