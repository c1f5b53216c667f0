#pragma once

#include "speech/OpenAiSpeechEngine.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Runs tests/scripts/tts_server.py, a local stand-in for the speech service on
// 127.0.0.1, for as long as the object lives. The answer to a request depends
// on the first segment of its path; baseUrl("mp3") gives a base URL whose
// requests get the MP3 fixture (see the script for the other answers).
class TtsTestServer {
public:
    enum class Tls {
        Trusted,   // certificate signed by the test CA (caFile())
        Untrusted, // self-signed certificate nobody trusts
        None,      // plain http
    };

    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray head; // request line and header lines, exactly as received
        QByteArray body;
        int active = 0;     // requests being answered when this one arrived, itself included
        int connection = 0; // the connection it came on: 1 for the first the server accepted

        // The head's lines without the line ends and the empty last line.
        QList<QByteArray> headLines() const;
    };

    explicit TtsTestServer(Tls tls = Tls::Trusted);
    ~TtsTestServer();
    TtsTestServer(const TtsTestServer&) = delete;
    TtsTestServer& operator=(const TtsTestServer&) = delete;

    // The MP3 the "mp3" answers carry instead of the fixture; set before start().
    void setMp3(const QString& path) { m_mp3 = path; }

    // Starts the server and waits for its port; false (see errorString()) on failure.
    bool start();
    void stop();
    QString errorString() const { return m_error; }

    quint16 port() const { return m_port; }
    QString baseUrl(const QString& answer) const;
    // The speech endpoint's engine for this server: baseUrl(answer), the
    // test CA and a key.
    OpenAiSpeechEngine::Options engineOptions(const QString& answer) const;
    static QString caFile();
    static QString mp3Fixture();
    // How many copies of the MP3 fixture the "mp3" answer to a request with
    // this body holds: enough to play its text at 50 characters a second
    // and its speed, less half a second; at least one (speech_for in the
    // script).
    static int speechCopies(const QByteArray& requestBody);
    // What the fixture plays, in seconds.
    static double fixtureSeconds();

    // Every request received so far, in order.
    QList<Request> requests() const;

private:
    Tls m_tls;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_error;
    QString m_mp3;
};
