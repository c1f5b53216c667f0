#pragma once

#include <QString>

// How one request of a speech engine ended. Every engine reports through
// this type, so the part splitting, the retry policy and the run treat all
// engines alike.
struct SynthesisOutcome {
    enum class Code {
        Ok,
        ClientFailed,      // the HTTP client cannot be set up
        EngineUnavailable, // the local engine or its voice cannot be loaded
        UnusableAddress,   // the service address cannot be used
        InsecureAddress,   // plain http or ws to another machine: the key would travel in clear
        RequestFailed,     // the request cannot be set up
        EmptyText,         // nothing to speak
        ConnectFailed,     // connecting, TLS, sending or the handshake failed; an unusable key
        NoAnswer,          // no (complete) answer headers came
        TimedOut,          // the service sent nothing for longer than the time-out, sent
                           // too slowly, or did not finish by the deadline
        ConnectionLost,    // the answer broke off
        SynthesisFailed,   // the local engine failed while speaking
        FileFailed,        // the output file cannot be created in its folder
        InternalError,     // out of memory, a failed file write or MP3 encoding
        ServiceError,      // the service answered with an error, gave no speech, or
                           // sent more than any speech of the text
        Cancelled,         // the run was stopped
    };

    Code code = Code::Ok;
    // German, for the user: the service's own words where it gave any. May
    // be empty where the status text's code says everything.
    QString message;
    // The HTTP status of the answer, or the WebSocket close code; 0 when
    // none came.
    int status = 0;
    // Sending the same text again a little later may well succeed.
    bool retryable = false;
    // The wait the service asked for before trying again; -1 when it named
    // none.
    int retryAfterMs = -1;
    // The service limits requests: the run sends fewer at once.
    bool rateLimited = false;
    // The service no longer knows the model: the run starts nothing more.
    bool modelRetired = false;
    // The service answered that no such endpoint exists (404 "Invalid URL
    // (POST …)"): once the endpoint's models are shut down, it is gone too.
    bool unknownEndpoint = false;
    // The service refuses the account itself: no request of this run can
    // succeed, so none is retried and the run starts nothing more.
    enum class Refusal {
        None,
        KeyRefused,       // a wrong or revoked API key (401, invalid_api_key)
        AccessDenied,     // the key may not use the service or model (403)
        QuotaExhausted,   // the account has no credit left (insufficient_quota)
        ModelUnavailable, // the service does not know the model (model_not_found) or does
                          // not allow it here (invalid_model)
    };
    Refusal refusal = Refusal::None;
    // The answer stopped before the end of the text at its output limit:
    // what came is no whole reading, and a shorter text may well get
    // through.
    bool incomplete = false;
    // The service's content filter stopped the reading (a crime scene, a
    // love scene): no shorter text helps, one more reading may.
    bool contentFiltered = false;

    // The numbers the status texts show a failure of any engine with: 0 for
    // success, a negative number for each kind of failure (ResultCode).
    enum Result : int {
        kOk = 0,
        kClientFailed = -1,     // the HTTP client or the local engine cannot be set up
        kConnectionFailed = -2, // the service address cannot be used
        kRequestFailed = -3,    // the request cannot be set up (also: http or ws to a remote host)
        kEmptyText = -4,        // nothing to speak (engines that refuse an empty text)
        kSendFailed = -5,       // connecting, TLS, sending or the handshake fails; also an
                                // unusable API key
        kHeadersFailed = -6,    // no (complete) answer headers
        kWaitFailed = -7,       // the answer stopped arriving for longer than the time-out,
                                // came too slowly, or did not end by the deadline
        kReadFailed = -9,       // the answer broke off (e.g. the connection is reset), or
                                // the local engine failed while speaking
        kFileFailed = -10,      // the output file cannot be created or written in its folder
        kException = -11,       // out of memory, speed not a number, a failed encoding
        kErrorAnswer = -12,     // the service answered with an error, with nothing, with
                                // more than any speech of the text, or 200 with something
                                // that is no speech of the text
        kCancelled = -13,       // the run was stopped
    };

    // The number the status text shows for an outcome's code.
    static int ResultCode(Code code);
    // The cause a result code stands for, in a few German words for the
    // status lines that show the code ("abgebrochen" for kCancelled).
    static QString ResultWords(int resultCode);

    bool ok() const { return code == Code::Ok; }
    bool cancelled() const { return code == Code::Cancelled; }
    // The run must not start any further request.
    bool stopsRun() const { return modelRetired || refusal != Refusal::None; }

    static SynthesisOutcome Success() { return {}; }
    static SynthesisOutcome Failure(Code code, const QString& message = {}) {
        SynthesisOutcome outcome;
        outcome.code = code;
        outcome.message = message;
        return outcome;
    }
};
