#pragma once

#include "speech/RealtimeAnswer.h"
#include "speech/SynthesisOutcome.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The service's events of one reading session, read one at a time: the
// answer's audio and transcripts, the rate limits, errors and the
// response's end. Read gives the session's outcome once an event ends it;
// after a completed response the reading's audio and transcript are kept.
class RealtimeResponse {
public:
    // pcmCap: the most PCM the answer may bring, in bytes.
    RealtimeResponse(const QString& text, qint64 pcmCap) : m_answer(text, pcmCap) {}

    // Reads one text message of the service; the outcome when it ends the
    // session. Every event the program does not use (session.created,
    // response.created, ...) only shows that the service is still there.
    std::optional<SynthesisOutcome> Read(const QString& message);

    // The outcome of an answer that grew beyond its caps.
    SynthesisOutcome TooLarge() const;

    // Of the reading, once the response has completed.
    QByteArray& pcm() { return m_pcm; }
    const QString& transcript() const { return m_transcript; }

private:
    std::optional<SynthesisOutcome> onAudio(const QJsonObject& event);
    std::optional<SynthesisOutcome> onTranscript(const QJsonObject& event);
    SynthesisOutcome onResponseDone(const QJsonObject& response);
    // The wait the service names for a used-up limit, in milliseconds.
    void noteRateLimits(const QJsonArray& limits);

    RealtimeAnswer m_answer;
    bool m_limitReached = false; // a rate limit of the service has nothing left
    int m_resetMs = -1;          // when it has again, as the service says
    QByteArray m_pcm;
    QString m_transcript;
};
