#include "speech/RealtimeResponse.h"

#include "speech/RealtimeOutcome.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>

namespace {

using Code = SynthesisOutcome::Code;

QString itemIdOf(const QJsonObject& event) {
    return event.value(QLatin1String("item_id")).toString();
}

} // namespace

std::optional<SynthesisOutcome> RealtimeResponse::Read(const QString& message) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(message.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return RealtimeOutcome::Failure(
            Code::ServiceError,
            QStringLiteral("Der Dienst hat eine unlesbare Nachricht geschickt."));
    const QJsonObject event = doc.object();
    const QString type = event.value(QLatin1String("type")).toString();
    if (type == QLatin1String("response.output_item.added") ||
        type == QLatin1String("response.output_item.done")) {
        m_answer.NotePhases(QJsonArray{event.value(QLatin1String("item"))});
    } else if (type == QLatin1String("response.output_audio.delta")) {
        return onAudio(event);
    } else if (type == QLatin1String("response.output_audio_transcript.delta")) {
        return onTranscript(event);
    } else if (type == QLatin1String("rate_limits.updated")) {
        noteRateLimits(event.value(QLatin1String("rate_limits")).toArray());
    } else if (type == QLatin1String("error")) {
        return RealtimeOutcome::OfError(event.value(QLatin1String("error")).toObject(), m_resetMs);
    } else if (type == QLatin1String("response.done")) {
        return onResponseDone(event.value(QLatin1String("response")).toObject());
    }
    return std::nullopt;
}

SynthesisOutcome RealtimeResponse::TooLarge() const {
    return RealtimeOutcome::Failure(Code::ServiceError, m_answer.TooLargeText());
}

std::optional<SynthesisOutcome> RealtimeResponse::onAudio(const QJsonObject& event) {
    const QByteArray delta = event.value(QLatin1String("delta")).toString().toLatin1();
    const auto decoded =
        QByteArray::fromBase64Encoding(delta, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return RealtimeOutcome::Failure(
            Code::ServiceError, QStringLiteral("Der Dienst hat unlesbare Audiodaten geschickt."));
    if (!m_answer.AddAudio(itemIdOf(event), *decoded))
        return TooLarge();
    return std::nullopt;
}

std::optional<SynthesisOutcome> RealtimeResponse::onTranscript(const QJsonObject& event) {
    if (!m_answer.AddTranscript(itemIdOf(event), event.value(QLatin1String("delta")).toString()))
        return TooLarge();
    return std::nullopt;
}

SynthesisOutcome RealtimeResponse::onResponseDone(const QJsonObject& response) {
    m_answer.NotePhases(response.value(QLatin1String("output")).toArray());
    if (response.value(QLatin1String("status")).toString() != QLatin1String("completed"))
        return RealtimeOutcome::OfUnfinishedResponse(response, m_limitReached, m_resetMs);
    // Only the reading is kept; a preamble item of its own is dropped.
    if (!m_answer.TakeReading(m_pcm, m_transcript))
        return RealtimeOutcome::Failure(Code::ServiceError,
                                        QStringLiteral("Der Dienst hat keine Sprache geliefert."));
    SynthesisOutcome outcome = SynthesisOutcome::Success();
    // The reading is whole, but the next one would be refused.
    outcome.rateLimited = m_limitReached;
    return outcome;
}

void RealtimeResponse::noteRateLimits(const QJsonArray& limits) {
    for (const QJsonValue& value : limits) {
        const QJsonObject limit = value.toObject();
        if (!limit.contains(QLatin1String("remaining")) ||
            limit.value(QLatin1String("remaining")).toDouble() > 0)
            continue;
        m_limitReached = true;
        const double seconds = limit.value(QLatin1String("reset_seconds")).toDouble(-1);
        if (seconds >= 0 && std::isfinite(seconds))
            m_resetMs = std::max(m_resetMs, int(std::ceil(std::min(seconds, 86400.0) * 1000)));
    }
}
