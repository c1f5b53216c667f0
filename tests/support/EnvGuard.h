#pragma once

#include <QByteArray>

// Puts an environment variable back as it was when the guard ends.
class EnvGuard {
public:
    // Only remembers the variable; the test may change it freely.
    explicit EnvGuard(const char* name);
    // Also sets it to value for the guard's lifetime; a null value unsets it.
    EnvGuard(const char* name, const QByteArray& value);
    ~EnvGuard();
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

private:
    QByteArray m_name;
    bool m_wasSet;
    QByteArray m_old;
};
