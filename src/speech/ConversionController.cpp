#include "speech/ConversionController.h"

#include <QEventLoop>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

ConversionController::ConversionController(QObject* parent) : QObject(parent) {
    m_pool.setMaxThreadCount(1);
    // Queued after the run's last report, so ended() comes last.
    connect(&m_watcher, &QFutureWatcher<ConversionFlow::Report>::finished, this,
            &ConversionController::onRunFinished);
}

ConversionController::~ConversionController() {
    m_cancel.Cancel();
    m_watcher.disconnect(this);
    m_pool.waitForDone();
}

bool ConversionController::Start(const ConversionFlow::Plan& plan, bool sections) {
    if (m_running)
        return false;
    m_plan = plan;
    m_sections = sections;
    m_shownStatus.clear();
    m_successor.clear();
    m_notes.clear();
    m_finishing = false;
    if (plan.audiobook)
        m_audiobookPath.clear();
    m_cancel.Reset();
    m_underWay = 0;
    if (plan.jobs.empty()) {
        emit ended();
        return true;
    }
    const int count = static_cast<int>(plan.jobs.size());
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
    callbacks.underWay = [this](int jobs) { m_underWay = jobs; };
    m_running = true;
    m_watcher.setFuture(QtConcurrent::run(&m_pool, [this, plan, callbacks] {
        return ConversionFlow::Execute(plan, callbacks, m_cancel);
    }));
    return true;
}

void ConversionController::Stop() {
    m_cancel.Cancel();
}

void ConversionController::FinishUnderWay() {
    m_finishing = true;
    m_cancel.StopStarting();
}

void ConversionController::onRunFinished() {
    if (!m_running)
        return;
    m_running = false;
    const ConversionFlow::Report report = m_watcher.result();
    m_successor = report.successor;
    if (report.book && report.book->ok)
        m_audiobookPath = m_plan.audiobookPath;
    emit summary(report);
    emit ended();
}

void ConversionController::ShowStatus(const QString& text) {
    m_shownStatus = text;
    emit status(text);
}

QString ConversionController::TakeSuccessor() {
    return std::exchange(m_successor, QString());
}

void ConversionController::Wait() {
    if (!m_running)
        return;
    QEventLoop loop;
    connect(this, &ConversionController::ended, &loop, &QEventLoop::quit);
    loop.exec();
}
