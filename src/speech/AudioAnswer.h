#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Whether a successful answer of the speech endpoint is the speech asked
// for, checked before it may replace a file: a captive portal, a proxy or
// an OpenAI-compatible server can answer 200 with a web page or other bytes.
//
// An answer passes when its Content-Type is audio/* (or missing) and
// libmpg123 decodes it from its first frame (right after any ID3v2 tag) to
// its end (or an ID3v1 tag there) without an error, and it plays at least
// as long as any reading of its text could (MinimumMs).
class AudioAnswer {
public:
    AudioAnswer() = delete;

    struct Verdict {
        bool ok = false;
        // German, for the user: what came instead of speech, in words; the
        // answer's bytes never appear in it. Empty when ok.
        QString message;
        // The answer was damaged on the way; the same request may well get
        // a whole one.
        bool retryable = false;
        qint64 durationMs = 0; // what the decoded frames play
    };

    // contentType: the answer's Content-Type header as sent, empty when it
    // had none. text and speed are what was asked to be spoken.
    static Verdict Check(QByteArrayView contentType, const QByteArray& body, const QString& text,
                         double speed);

    // The shortest audio a reading of text at speed can be: one second
    // less than its letters and digits read at kFastestCharactersPerSecond
    // (times speed, 0.25 to 4), so short texts are never too short.
    static qint64 MinimumMs(const QString& text, double speed);
    // Four times the usual German speaking rate (ConversionPlan's 14).
    static constexpr double kFastestCharactersPerSecond = 60.0;
    static constexpr qint64 kAllowanceMs = 1000;

    // What an answer is, in words, for messages: "eine HTML-Seite",
    // "eine JSON-Antwort", "Text", "ein Bild (image/png)", "Audio im Format
    // audio/wav", "unbekannte Daten (12 Bytes)", … Never the bytes.
    static QString Kind(QByteArrayView contentType, const QByteArray& body);
    // The text of an HTML page's <title>, cleaned for a message (one line,
    // at most 80 characters); empty when there is none.
    static QString HtmlTitle(const QByteArray& body);
    // Whether body reads as text: UTF-8 without control characters other
    // than line breaks and tabs (zero bytes left out, as the error check
    // does).
    static bool IsText(const QByteArray& body);
};
