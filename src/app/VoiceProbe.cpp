#include "app/VoiceProbe.h"

#include "speech/SpeechRequest.h"
#include "speech/VoiceSample.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

VoiceProbe::VoiceProbe(QObject* parent) : QObject(parent) {
    connect(&m_watcher, &QFutureWatcher<SynthesisOutcome>::finished, this, &VoiceProbe::onMade);
}

VoiceProbe::~VoiceProbe() {
    m_cancel.Cancel();
    m_watcher.disconnect(this);
    m_watcher.waitForFinished();
}

bool VoiceProbe::Request(std::shared_ptr<const SpeechEngine> engine, const QString& voice,
                         const QString& speed, const QString& sentence) {
    m_shown = QStringLiteral("Probe: %1, Tempo %2").arg(voice, speed);
    m_path = VoiceSample::CachePath(*engine, voice, speed, sentence);
    if (QFileInfo(m_path).size() > 0)
        return true;
    m_cancel.Reset();
    m_making = true;
    m_watcher.setFuture(QtConcurrent::run([this, engine, voice, speed, sentence] {
        QString path;
        return VoiceSample::Make(*engine, voice, speed, m_cancel, path, sentence);
    }));
    return false;
}

void VoiceProbe::Cancel() {
    m_cancel.Cancel();
}

void VoiceProbe::onMade() {
    m_making = false;
    const SynthesisOutcome outcome = m_watcher.result();
    if (!outcome.ok()) {
        const int code = SynthesisOutcome::ResultCode(outcome.code);
        QString text = QStringLiteral("Die Probe konnte nicht erstellt werden (Fehler %1: %2).")
                           .arg(code)
                           .arg(SynthesisOutcome::ResultWords(code));
        if (!outcome.message.isEmpty())
            text += u'\n' + outcome.message;
        emit failed(text);
        return;
    }
    emit ready(m_path, m_shown);
}
