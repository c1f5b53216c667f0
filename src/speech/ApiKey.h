#pragma once

#include <QByteArray>
#include <QString>

// The API key as the services take it: in an Authorization header, as a
// bearer token. Both the speech endpoint and Realtime send it this way.
class ApiKey {
public:
    ApiKey() = delete;

    // Whether the key can go into a header line: a control character (CR,
    // LF, NUL, TAB, DEL, ...) would start a new header line or break this
    // one, so such a key is never sent.
    static bool IsUsable(const QString& key);

    // The Authorization header's value: "Bearer <key>", UTF-8.
    static QByteArray BearerValue(const QString& key);
};
