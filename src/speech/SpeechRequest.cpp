#include "speech/SpeechRequest.h"

#include "files/ReplacingFile.h"
#include "speech/AccountRefusal.h"
#include "speech/ApiKey.h"
#include "speech/AudioAnswer.h"
#include "speech/RetryPolicy.h"
#include "speech/SpeechTransfer.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using Code = SynthesisOutcome::Code;

const QString kErrorBoxIntro = QStringLiteral("Es gab einen Fehler bei der KI-Verarbeitung.\n");

// OpenAI's answer for a path it has no endpoint at: 404 with an error
// object whose message is "Invalid URL (POST /v1/audio/speech)" and whose
// code is null.
bool isUnknownEndpoint(int status, const QJsonObject& error) {
    return status == 404 &&
           error.value(QLatin1String("message"))
               .toString()
               .startsWith(QLatin1String("Invalid URL")) &&
           (error.value(QLatin1String("code")).isNull() ||
            error.value(QLatin1String("code")).isUndefined());
}

// Whether needle occurs in data once data's zero bytes are left out, as in
// the answer's text. Scans the one copy of the answer instead of making a
// second one without the zeros.
bool containsSkippingZeros(const QByteArray& data, QByteArrayView needle) {
    const char* p = data.constData();
    const qsizetype n = data.size();
    for (qsizetype start = data.indexOf(needle.front()); start >= 0;
         start = data.indexOf(needle.front(), start + 1)) {
        qsizetype i = start + 1;
        qsizetype matched = 1;
        while (matched < needle.size() && i < n) {
            if (p[i] != '\0') {
                if (p[i] != needle[matched])
                    break;
                ++matched;
            }
            ++i;
        }
        if (matched == needle.size())
            return true;
    }
    return false;
}

// The answer as text for the user, taking the answer's bytes. Error
// answers are short; only they are turned into text, and only when they are
// text: the bytes of audio or of anything else are described instead.
QString answerText(const SpeechTransfer& transfer, QByteArray& answer) {
    const bool readable = AudioAnswer::IsText(answer);
    const QString kind = readable ? QString() : AudioAnswer::Kind(transfer.contentType(), answer);
    QByteArray withoutZeros = std::exchange(answer, {});
    withoutZeros.removeIf([](char c) { return c == '\0'; });
    return readable ? QString::fromUtf8(withoutZeros)
                    : QStringLiteral("Der Dienst hat mit dem Status %1 geantwortet und %2 "
                                     "geschickt.")
                          .arg(transfer.status())
                          .arg(kind);
}

// The service's word on an error: what it says, whether the account is
// refused, whether a retry may help.
void readErrorAnswer(const SpeechTransfer& transfer, QByteArray& answer,
                     SynthesisOutcome& outcome) {
    const QString text = answerText(transfer, answer);
    outcome.code = Code::ServiceError;
    const QJsonObject error = AccountRefusal::ErrorOf(text.toUtf8());
    outcome.modelRetired = text.contains(QLatin1String("model_not_found"));
    outcome.unknownEndpoint = isUnknownEndpoint(outcome.status, error);
    // A refused key or an empty account fails every further request
    // alike: nothing is retried, the run stops.
    if (!outcome.modelRetired)
        outcome.refusal = AccountRefusal::FromHttp(outcome.status, error);
    const bool refused = outcome.refusal != SynthesisOutcome::Refusal::None;
    outcome.rateLimited = outcome.status == 429 && !refused;
    outcome.retryable =
        !refused && RetryPolicy::IsRetryable(outcome.status, false,
                                             RetryPolicy::ParseShouldRetry(transfer.shouldRetry()));
    if (transfer.received() > 0)
        outcome.message =
            kErrorBoxIntro + text + QLatin1Char('\r') + QString::fromUtf8(transfer.body());
    answer.clear();
}

// An answer that came in whole: speech of the text, the service's word on
// an error, or something else; only speech stays in answer.
void readAnswer(const SpeechTransfer& transfer, const QString& text, double speed,
                QByteArray& answer, SynthesisOutcome& outcome) {
    outcome.status = static_cast<int>(transfer.status());
    // Only these answers carry the speech asked for: 202 says it is not
    // done yet, 206 sends a part only (no range was asked for), 204 and
    // 205 send nothing. A redirect is not followed and so fails too.
    const bool success = outcome.status == 200 || outcome.status == 201 || outcome.status == 203;
    if (success && transfer.received() == 0) {
        outcome.code = Code::ServiceError;
        return;
    }
    // A successful answer must be speech before anything keeps it: a
    // captive portal, a proxy or a server of its own kind may answer
    // 200 with a page or other bytes.
    AudioAnswer::Verdict verdict;
    if (success) {
        verdict = AudioAnswer::Check(transfer.contentType(), answer, text, speed);
        if (verdict.ok)
            return;
    }
    if (!success || containsSkippingZeros(answer, "\"error\"")) {
        readErrorAnswer(transfer, answer, outcome);
        return;
    }
    // Not speech, and not the service's word on an error either.
    answer.clear();
    outcome.code = Code::ServiceError;
    outcome.message = verdict.message;
    outcome.retryable = verdict.retryable;
}

} // namespace

QString SpeechRequest::PrepareText(const QString& text) {
    const QString trimmed = text.trimmed();
    QString out;
    out.reserve(trimmed.size());
    for (QChar ch : trimmed) {
        switch (ch.unicode()) {
        case u'\r': // each on its own, so CR LF gives two line breaks
        case u'\n':
            out += QLatin1Char('\n');
            break;
        case u'\t':
            out += QLatin1Char(' ');
            break;
        case u'"':
            out += QLatin1Char('\'');
            break;
        default:
            out += ch;
        }
    }
    return out;
}

QByteArray SpeechRequest::BuildBody(const QString& model, const QString& preparedText,
                                    const QString& voice, double speed) {
    // Written by the JSON writer, so that no text, voice or model can change
    // the body's shape. The speed goes out as a number with two decimals
    // at most, as the list shows it.
    const QJsonObject body{{QStringLiteral("model"), model},
                           {QStringLiteral("input"), preparedText},
                           {QStringLiteral("voice"), voice},
                           {QStringLiteral("speed"), std::round(speed * 100.0) / 100.0},
                           {QStringLiteral("response_format"), QStringLiteral("mp3")}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QString SpeechRequest::ModelOf(const Options& options) {
    return !options.model.isEmpty() ? options.model
           : options.hd             ? QStringLiteral("tts-1-hd")
                                    : QStringLiteral("tts-1");
}

QString SpeechRequest::HeaderBlock(const QString& apiKey) {
    return QStringLiteral("Authorization: ") + QString::fromUtf8(ApiKey::BearerValue(apiKey)) +
           QStringLiteral("\r\nContent-Type: application/json");
}

qint64 SpeechRequest::AnswerLimit(qsizetype characters) {
    return std::max<qint64>(qint64(64) << 20, qint64(characters) * (16 << 10));
}

int SpeechRequest::TextToSpeech(const QString& text, const QString& voice, double speed,
                                const QString& apiKey, const QString& outputPath,
                                const Options& options) {
    try {
        // The answer is written beside the target and replaces it only on
        // success; a link at the target name is replaced, not followed.
        ReplacingFile file(outputPath);
        if (!file.open())
            return kFileFailed;
        QByteArray mp3;
        const SynthesisOutcome outcome = Fetch(text, voice, speed, apiKey, mp3, options);
        if (outcome.code == Code::ServiceError && !outcome.message.isEmpty() && options.errorBox)
            options.errorBox(outcome.message);
        if (!outcome.ok())
            return SynthesisOutcome::ResultCode(outcome.code);
        if (!file.write(mp3) || !file.commit()) {
            if (options.errorBox)
                options.errorBox(file.errorText());
            return kFileFailed;
        }
        return kOk;
    } catch (...) {
        // Out of memory, or a callback of the caller that threw.
        return kException;
    }
}

SynthesisOutcome SpeechRequest::Fetch(const QString& text, const QString& voice, double speed,
                                      const QString& apiKey, QByteArray& mp3,
                                      const Options& options) {
    try {
        mp3.clear();
        SpeechTransfer transfer(options, mp3,
                                options.maxAnswerBytes > 0 ? options.maxAnswerBytes
                                                           : AnswerLimit(text.size()));
        SynthesisOutcome outcome;
        outcome.code = transfer.Run({text, voice, speed, apiKey});
        if (const auto wait = RetryPolicy::ServerDelayMs(
                transfer.retryAfterMs(), transfer.retryAfter(), QDateTime::currentDateTimeUtc()))
            outcome.retryAfterMs = *wait;
        if (transfer.limit() != SpeechTransfer::Limit::None) {
            // A server that drips or floods would do so again; a slow line
            // may recover like one that was idle.
            mp3.clear();
            outcome.message = transfer.LimitText();
            outcome.retryable = transfer.limit() == SpeechTransfer::Limit::Speed;
            return outcome;
        }
        if (!outcome.ok()) {
            mp3.clear();
            outcome.retryable =
                !outcome.cancelled() && RetryPolicy::IsRetryable(0, transfer.ConnectionFailed());
            return outcome;
        }
        readAnswer(transfer, text, speed, mp3, outcome);
        return outcome;
    } catch (...) {
        mp3.clear();
        return SynthesisOutcome::Failure(Code::InternalError);
    }
}
