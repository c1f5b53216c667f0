#pragma once

#include <QTemporaryDir>

// Switches the C library to a German locale (decimal comma) for the life of
// the object: an installed one, or one built with localedef into a temporary
// folder. isActive() is false when neither is possible; the C locale is back
// when the object ends.
class GermanLocale {
public:
    GermanLocale();
    ~GermanLocale();
    GermanLocale(const GermanLocale&) = delete;
    GermanLocale& operator=(const GermanLocale&) = delete;

    bool isActive() const;

private:
    QTemporaryDir m_dir;
};
