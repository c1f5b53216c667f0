#pragma once

#include <QJsonObject>
#include <QString>

// What the program sends in a reading session: the session's settings and
// one out-of-band response that reads the text, as the service's GA
// protocol has them.
class RealtimeEvents {
public:
    RealtimeEvents() = delete;

    // The session's instructions: read the text of each message verbatim,
    // in German, never answer it.
    static QString Instructions();
    // What the model is asked to read: the text, exactly, as a JSON object
    // the instructions describe.
    static QString ReadingRequest(const QString& text);

    // session.update: audio out only (24 kHz PCM) in voice at speed, the
    // instructions, and the reasoning effort when there is one.
    static QJsonObject SessionUpdate(const QString& voice, double speed, const QString& effort);
    // response.create that reads text with at most maxOutputTokens ("inf"
    // for 0).
    static QJsonObject ResponseCreate(const QString& text, int maxOutputTokens);

    // The text message that carries an event.
    static QString Message(const QJsonObject& event);
};
