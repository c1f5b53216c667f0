#pragma once

#include <QString>

// The text the editor shows when the program starts without a document.
class WelcomeText {
public:
    static QString Text();
};
