#include "speech/ConversionController.h"

#include "speech/ConversionRun.h"

#include <QCoreApplication>
#include <QThread>

ConversionController::ConversionController(QObject* parent) : QObject(parent) {}

ConversionController::~ConversionController() {
    m_cancel = true;
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

bool ConversionController::Start(std::vector<ConversionJob> jobs,
                                 const SynthesisSettings& settings) {
    if (m_thread)
        return false;
    m_cancel = false;
    if (jobs.empty()) {
        emit ended();
        return true;
    }
    const int count = static_cast<int>(jobs.size());
    ConversionRun::Callbacks callbacks;
    callbacks.starting = [this, count](int index, const ConversionJob& job) {
        QMetaObject::invokeMethod(
            this, [this, index, count, job] { emit starting(index, count, job); },
            Qt::QueuedConnection);
    };
    callbacks.status = [this](const QString& text) {
        QMetaObject::invokeMethod(
            this, [this, text] { emit status(text); }, Qt::QueuedConnection);
    };
    callbacks.errorBox = [this](const QString& message) {
        QMetaObject::invokeMethod(
            this, [this, message] { emit errorMessage(message); }, Qt::BlockingQueuedConnection);
    };
    callbacks.finished = [this](int index, const ConversionJob& job,
                                const SectionSynthesis::Result& result) {
        QMetaObject::invokeMethod(
            this, [this, index, job, result] { emit finished(index, job, result); },
            Qt::QueuedConnection);
    };
    m_thread = QThread::create([this, jobs = std::move(jobs), settings, callbacks] {
        const ConversionRun::Summary result =
            ConversionRun::Execute(jobs, settings, callbacks, m_cancel);
        QMetaObject::invokeMethod(
            this, [this, result] { emit summary(result); }, Qt::QueuedConnection);
    });
    // Queued after the worker's last report, so ended() comes last.
    connect(m_thread, &QThread::finished, this, &ConversionController::onThreadFinished,
            Qt::QueuedConnection);
    m_thread->start();
    return true;
}

void ConversionController::Stop() {
    m_cancel = true;
}

void ConversionController::onThreadFinished() {
    if (!m_thread)
        return;
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    emit ended();
}

void ConversionController::Wait() {
    while (m_thread) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (m_thread && m_thread->isFinished())
            onThreadFinished();
    }
}
