#include "TtsTestServer.h"

#include "Mpg123Probe.h"
#include "TestFiles.h"
#include "TestPaths.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

TtsTestServer::TtsTestServer(Tls tls) : m_tls(tls) {}

TtsTestServer::~TtsTestServer() {
    stop();
}

bool TtsTestServer::start() {
    stop();
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    const char* tls = m_tls == Tls::Trusted     ? "trusted"
                      : m_tls == Tls::Untrusted ? "untrusted"
                                                : "none";
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList arguments{QStringLiteral(TEST_SCRIPTS_DIR "/tts_server.py"),
                          QStringLiteral("--record"),
                          m_dir.filePath(QStringLiteral("requests.jsonl")), QStringLiteral("--tls"),
                          QString::fromLatin1(tls)};
    if (!m_mp3.isEmpty())
        arguments << QStringLiteral("--mp3") << m_mp3;
    m_process.start(QStringLiteral("python3"), arguments);
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("python3 does not start: ") + m_process.errorString();
        return false;
    }
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(15000)) {
            m_error = QStringLiteral("the server printed no port");
            stop();
            return false;
        }
    }
    bool ok = false;
    m_port = m_process.readLine().trimmed().toUShort(&ok);
    if (!ok || m_port == 0) {
        m_error = QStringLiteral("the server printed no port");
        stop();
        return false;
    }
    return true;
}

void TtsTestServer::stop() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString TtsTestServer::baseUrl(const QString& answer) const {
    const QString scheme = m_tls == Tls::None ? QStringLiteral("http") : QStringLiteral("https");
    return QStringLiteral("%1://127.0.0.1:%2/%3/v1").arg(scheme).arg(m_port).arg(answer);
}

OpenAiSpeechEngine::Options TtsTestServer::engineOptions(const QString& answer) const {
    OpenAiSpeechEngine::Options o;
    o.apiKey = QStringLiteral("sk-test");
    o.http.baseUrl = baseUrl(answer);
    o.http.caBundle = caFile();
    return o;
}

QString TtsTestServer::caFile() {
    return testDataPath(QStringLiteral("tls/ca.pem"));
}

QString TtsTestServer::mp3Fixture() {
    return testDataPath(QStringLiteral("speech/answer.mp3"));
}

double TtsTestServer::fixtureSeconds() {
    static const double seconds = [] {
        const Mpg123Probe probe = Mpg123Probe::Run(readFile(mp3Fixture()));
        return probe.rate > 0 ? double(probe.samples) / double(probe.rate) : 0.08;
    }();
    return seconds;
}

int TtsTestServer::speechCopies(const QByteArray& requestBody) {
    const QJsonObject request = QJsonDocument::fromJson(requestBody).object();
    const QString text = request.value(QStringLiteral("input")).toString();
    double speed = request.value(QStringLiteral("speed")).toDouble(1.0);
    if (speed == 0)
        speed = 1.0;
    const double wanted = double(text.size()) / (50.0 * speed) - 0.5;
    return wanted > 0 ? int(wanted / fixtureSeconds()) + 1 : 1;
}

QList<TtsTestServer::Request> TtsTestServer::requests() const {
    QList<Request> result;
    QFile file(m_dir.filePath(QStringLiteral("requests.jsonl")));
    if (!file.open(QIODevice::ReadOnly))
        return result; // nothing received yet
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (!line.endsWith('\n'))
            break; // still being written
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        Request r;
        r.method = o.value(QStringLiteral("method")).toString().toUtf8();
        r.path = o.value(QStringLiteral("path")).toString().toUtf8();
        r.head = QByteArray::fromBase64(o.value(QStringLiteral("head")).toString().toLatin1());
        r.body = QByteArray::fromBase64(o.value(QStringLiteral("body")).toString().toLatin1());
        r.active = o.value(QStringLiteral("active")).toInt();
        r.connection = o.value(QStringLiteral("connection")).toInt();
        result.append(r);
    }
    return result;
}

QList<QByteArray> TtsTestServer::Request::headLines() const {
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
