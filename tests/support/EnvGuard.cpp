#include "EnvGuard.h"

#include <QtGlobal>

EnvGuard::EnvGuard(const char* name)
    : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {}

EnvGuard::EnvGuard(const char* name, const QByteArray& value) : EnvGuard(name) {
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

EnvGuard::~EnvGuard() {
    if (m_wasSet)
        qputenv(m_name.constData(), m_old);
    else
        qunsetenv(m_name.constData());
}
