#pragma once

#include "speech/SynthesisOutcome.h"

#include <QByteArray>
#include <QString>

#include <functional>

class CancelToken;
class CurlHandlePool;

// One text-to-speech request: posts a text to an OpenAI-compatible speech
// endpoint ({baseUrl}/audio/speech) and stores the MP3 answer in a file.
// Runs to its end on the calling thread; every callback is called there too.
class SpeechRequest {
public:
    // TextToSpeech returns kOk or one of the negative result codes of
    // SynthesisOutcome (the numbers the status texts of a run show, see
    // SynthesisOutcome::ResultCode), here under the same names.
    using enum SynthesisOutcome::Result;

    struct Options {
        QString baseUrl = QStringLiteral("https://api.openai.com/v1");
        bool hd = false;  // "tts-1-hd" instead of "tts-1"
        QString model;    // when not empty, used instead of either
        QString caBundle; // CA file used instead of the system store (tests)
        std::function<void(const QString&)> status;
        const CancelToken* cancel = nullptr; // ends the transfer at once when cancelled
        std::function<void(const QString& message)> errorBox;
        int timeoutMs = 60000; // connect time-out, and longest pause in the transfer
        // The longest a request may take as a whole, however steadily the
        // server keeps sending.
        qint64 deadlineMs = kDefaultDeadlineMs;
        // The largest answer taken; 0: AnswerLimit of the text.
        qint64 maxAnswerBytes = 0;
        // The engine's curl handles, kept from request to request: open
        // connections, TLS sessions and the CA store built from caBundle
        // serve its next requests too. Not owned; without it, a request
        // has handles of its own.
        CurlHandlePool* handles = nullptr;
    };

    // Half an hour: the longest part (4096 characters) read at the slowest
    // speed is about 25 minutes of MP3, which the service sends much faster
    // than it plays even over a slow line.
    static constexpr qint64 kDefaultDeadlineMs = 30 * 60 * 1000;
    // Below this many bytes a second, measured over each stretch of the
    // time-out's length once the answer has begun, the answer is given up.
    // An MP3 streamed in real time at the lowest usual bit rate (32 kbit/s)
    // brings 4,000.
    static constexpr int kLowSpeedBytesPerSecond = 512;

    // The largest answer taken for a text of that many characters: 16 KiB a
    // character, at least 64 MiB. A slow reader speaks at least about 10
    // characters a second, 2.5 at the slowest speed (0.25); MP3 at its
    // highest bit rate (320 kbit/s) takes 40,000 bytes a second, so speech
    // needs at most 16,000 bytes a character. The service's MP3 has a far
    // lower bit rate, so no real answer comes near; the floor leaves room
    // for short texts read with long pauses.
    static qint64 AnswerLimit(qsizetype characters);

    // Sends text (spoken with voice at speed) and writes the answer to
    // outputPath; a thin layer over Fetch for callers that show the codes. The answer goes to a
    // temporary file beside outputPath first and replaces it only on success,
    // so a failed request leaves an earlier file untouched. A file that cannot
    // be written gives kFileFailed, with its cause in the error box.
    static int TextToSpeech(const QString& text, const QString& voice, double speed,
                            const QString& apiKey, const QString& outputPath,
                            const Options& options);

    // Like TextToSpeech, but the answer goes into mp3 and no box is shown
    // (the outcome's message holds its text): for engines that join several
    // answers into one file and retry failed requests. The outcome says
    // whether a retry may help and the wait the service asked for. A
    // successful answer counts only when it is speech of the text
    // (AudioAnswer); anything else is a ServiceError whose message says what
    // came instead, never with the answer's bytes.
    static SynthesisOutcome Fetch(const QString& text, const QString& voice, double speed,
                                  const QString& apiKey, QByteArray& mp3, const Options& options);

    // The text as it goes into the body's "input": trimmed, each CR and each
    // LF a line break of its own, tabs as spaces, double quotes as
    // apostrophes; everything else as it is.
    static QString PrepareText(const QString& text);

    // The UTF-8 request body: a JSON object with model, input (preparedText
    // from PrepareText), voice, speed (a number, two decimals at most) and
    // response_format "mp3".
    static QByteArray BuildBody(const QString& model, const QString& preparedText,
                                const QString& voice, double speed);

    // "Authorization: Bearer <key>\r\nContent-Type: application/json"
    static QString HeaderBlock(const QString& apiKey);

    // The model a request with options asks for: options.model when set,
    // else "tts-1-hd" with options.hd, else "tts-1". The one place that
    // picks it, for the request and the engine that names it.
    static QString ModelOf(const Options& options);
};
