#pragma once

#include <QString>

// Whether a host name stays on this machine ("localhost", 127.0.0.0/8, ::1,
// with or without the brackets of a URL's IPv6 host): only there may the key
// travel in clear, and only there is no proxy asked.
class LoopbackHost {
public:
    LoopbackHost() = delete;

    static bool Is(const QString& host);
};
