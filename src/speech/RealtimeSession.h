#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// The "OpenAI Realtime" engine: one text spoken by a realtime model over the
// service's WebSocket API, one session per text. The audio arrives as 24 kHz
// PCM and is encoded to MP3 with LameEncoder.
//
// Synthesize runs its own event loop on the calling thread and creates its
// socket there, so it may be called from a worker thread without an event
// loop of its own (a QCoreApplication must exist). Events of other objects
// living on the calling thread are delivered while it runs.
class RealtimeSession {
public:
    enum Result : int {
        kOk = 0,
        kUnusableUrl = -2,    // the address is not a ws(s) URL
        kInsecureUrl = -3,    // ws:// to a host other than this machine
        kEmptyText = -4,      // nothing to speak
        kConnectFailed = -5,  // connecting, TLS or the handshake fails; also an unusable key
        kTimedOut = -7,       // the service sent nothing for timeoutMs
        kConnectionLost = -9, // the connection closed before the answer was complete
        kEncodeFailed = -11,  // the MP3 encoder failed, or memory ran out
        kServiceError = -12,  // an error event, a response that did not complete, no audio
        kCancelled = -13,     // cancelled() returned true
    };

    struct Options {
        QString baseUrl = QStringLiteral("wss://api.openai.com/v1/realtime");
        QString model = QStringLiteral("gpt-realtime-2.1-mini");
        QString apiKey;
        QString voice = QStringLiteral("marin"); // a document voice; see MapVoice
        double speed = 1.0;                      // kept within 0.25..1.5
        QString caBundle;      // PEM file of CAs trusted instead of the system's (tests)
        int timeoutMs = 60000; // longest wait for the connection or the next event
        std::function<bool()> cancelled;
    };

    static constexpr int kSampleRate = 24000;
    static constexpr int kBitrateKbps = 64;

    RealtimeSession() = delete;

    // Speaks text (trimmed) and puts the MP3 into mp3 and what the service says it
    // spoke into transcript (compare with TranscriptCheck). Returns kOk, or a
    // negative code with a German message in *message (left alone on success).
    static int Synthesize(const Options& o, const QString& text, QByteArray& mp3,
                          QString& transcript, QString* message);

    // baseUrl with the model as its "model" query item.
    static QUrl SessionUrl(const Options& o);

    // The speed the service accepts: within 0.25..1.5; not a number gives 1.0.
    static double ClampSpeed(double speed);

    // The voices the realtime models speak with.
    static QStringList Voices();
    // The realtime voice for a voice named in a document: fable → ballad,
    // onyx → ash, nova → coral; names of realtime voices stay as they are
    // (case and blanks aside); anything else is spoken with marin.
    static QString MapVoice(const QString& documentVoice);
    // German help text on the voice table, for the settings dialog.
    static QString VoiceTableHelp();
};
