#include "speech/ApiKey.h"

#include <algorithm>

bool ApiKey::IsUsable(const QString& key) {
    return std::none_of(key.begin(), key.end(),
                        [](QChar ch) { return ch.unicode() < 0x20 || ch.unicode() == 0x7F; });
}

QByteArray ApiKey::BearerValue(const QString& key) {
    return "Bearer " + key.toUtf8();
}
