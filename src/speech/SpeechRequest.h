#pragma once

#include "speech/SynthesisOutcome.h"

#include <QByteArray>
#include <QString>

#include <functional>

class CancelToken;

// One text-to-speech request: posts a text to an OpenAI-compatible speech
// endpoint ({baseUrl}/audio/speech) and stores the MP3 answer in a file.
// Runs to its end on the calling thread; every callback is called there too.
class SpeechRequest {
public:
    // TextToSpeech returns kOk or one of the negative codes below; the
    // status texts of a run show the same numbers (ResultCode).
    enum Result : int {
        kOk = 0,
        kClientFailed = -1,     // the HTTP client cannot be set up
        kConnectionFailed = -2, // the base URL cannot be used
        kRequestFailed = -3,    // the request cannot be set up (also: http to a remote host)
        kEmptyText = -4,        // nothing to speak (engines that refuse an empty text)
        kSendFailed = -5,       // connecting, TLS or sending fails; also an unusable API key
        kHeadersFailed = -6,    // no (complete) response headers
        kWaitFailed = -7,       // the answer stopped arriving for longer than the time-out
        kReadFailed = -9,       // reading the answer fails (e.g. the connection is reset)
        kFileFailed = -10,      // the output file cannot be created in its folder
        kException = -11,       // out of memory, failed file write, speed text not a number
        kErrorAnswer = -12,     // the service answered with an error, or with nothing
        kCancelled = -13,       // options.cancel was cancelled
    };

    // The number the status text shows for an outcome of any engine.
    static int ResultCode(SynthesisOutcome::Code code);

    struct Options {
        QString baseUrl = QStringLiteral("https://api.openai.com/v1");
        bool hd = false;  // "tts-1-hd" instead of "tts-1"
        QString model;    // when not empty, used instead of either
        QString caBundle; // CA file used instead of the system store (tests)
        std::function<void(const QString&)> status;
        const CancelToken* cancel = nullptr; // ends the transfer at once when cancelled
        std::function<void(const QString& message)> errorBox;
        int timeoutMs = 60000; // connect time-out, and longest pause in the transfer
    };

    // Sends text (spoken with voice at speed, a plain decimal number such as
    // "1" or "1.25") and writes the answer to outputPath. The answer goes to a
    // temporary file beside outputPath first and replaces it only on success,
    // so a failed request leaves an earlier file untouched.
    static int TextToSpeech(const QString& text, const QString& voice, const QString& speed,
                            const QString& apiKey, const QString& outputPath,
                            const Options& options);

    // Like TextToSpeech, but the answer goes into mp3 and no box is shown
    // (the outcome's message holds its text): for engines that join several
    // answers into one file and retry failed requests. The outcome says
    // whether a retry may help and the wait the service asked for.
    static SynthesisOutcome Fetch(const QString& text, const QString& voice, const QString& speed,
                                  const QString& apiKey, QByteArray& mp3, const Options& options);

    // The text as it goes into the body's "input" string: trimmed, line breaks
    // as \n escapes, tabs as spaces, double quotes as apostrophes, and
    // everything else JSON needs escaped (backslashes, control characters).
    static QString PrepareText(const QString& text);

    // The UTF-8 request body, with preparedText (from PrepareText) inserted as
    // it is. Empty when speed is not a plain decimal number.
    static QByteArray BuildBody(const QString& model, const QString& preparedText,
                                const QString& voice, const QString& speed);

    // "Authorization: Bearer <key>\r\nContent-Type: application/json"
    static QString HeaderBlock(const QString& apiKey);
};
