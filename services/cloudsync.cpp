#include "cloudsync.h"

#include "cloudsyncobject.h"
#include "cloudsyncworker.h"
#include "logcategories.h"

#include <QDateTime>
#include <QThread>

CloudSync::CloudSync(CloudSyncSource* source, Helper& helper, NotificationHub* notifications)
    : m_worker(new CloudSyncWorker(source, helper, notifications))
    , m_stateString(CloudSyncWorker::stateText(CloudSyncWorker::CLOUD_IDLE))
    , m_categoryString(CloudSyncWorker::categoryName(CloudSyncWorker::Kits))
{
    // Queued once the worker lives in its thread: the copies are written in this object's thread only.
    connect(m_worker, &CloudSyncWorker::onlineValueChanged, this, [this](bool online) {
        m_online = online;
        emit onlineChanged();
    });
    connect(m_worker, &CloudSyncWorker::progressValueChanged, this, [this](double progress) {
        m_progress = progress;
        emit progressChanged();
    });
    connect(m_worker, &CloudSyncWorker::stateTextChanged, this, [this](const QString& text) {
        m_stateString = text;
        emit stateStringChanged();
    });
    connect(m_worker, &CloudSyncWorker::categoryNameChanged, this, [this](const QString& name) {
        m_categoryString = name;
        emit categoryStringChanged();
    });
    connect(m_worker, &CloudSyncWorker::itemFinished, this, &CloudSync::countItem);
    connect(m_worker, &CloudSyncWorker::runFailed, this, [this](const QString& reason) { m_failure = reason; });
    connect(m_worker, &CloudSyncWorker::syncComplete, this, &CloudSync::finishRun);
    CloudSyncWorker::resetStagingFolders(helper);
}

CloudSync::~CloudSync()
{
    // A worker whose thread ran goes with that thread's end, in that thread (its network manager and
    // ping process must not be destroyed from here); one whose thread never ran goes here.
    if (m_worker && (!m_thread || (!m_thread->isRunning() && !m_thread->isFinished())))
        delete m_worker;
}

void CloudSync::registerWorkerThread(QThread* thread, QString name)
{
    if (!m_worker)
        return;
    m_thread = thread;
    m_worker->registerWorkerThread(thread, name);
    if (thread)
        connect(thread, &QThread::finished, m_worker, &QObject::deleteLater);
}

CloudSyncWorker* CloudSync::worker() const
{
    return m_worker.data();
}

double CloudSync::getProgress() const
{
    qCDebug(vnCloud) << "Reporting progress to Gui: " << m_progress;
    return m_progress;
}

void CloudSync::checkStart()
{
    QMetaObject::invokeMethod(m_worker, "checkStart", Qt::QueuedConnection);
    emit settingsApplied();
}

void CloudSync::autoSync()
{
    m_uploaded = 0;
    m_downloaded = 0;
    m_failedItems = 0;
    m_failedLines.clear();
    m_failure.clear();
    if (!m_resultText.isEmpty() || m_resultFailed) {
        m_resultText.clear();
        m_resultFailed = false;
        emit resultChanged();
    }
    QMetaObject::invokeMethod(m_worker, "autoSync", Qt::QueuedConnection);
}

void CloudSync::setEnabled(bool enabled)
{
    QMetaObject::invokeMethod(m_worker, "setEnabled", Qt::QueuedConnection, Q_ARG(bool, enabled));
    emit settingsApplied();
}

void CloudSync::countItem(int outcome, const QString& name, const QString& reason)
{
    if (outcome == CloudSyncObject::UPLOADING) {
        ++m_uploaded;
    } else if (outcome == CloudSyncObject::DOWNLOADING) {
        ++m_downloaded;
    } else if (outcome == CloudSyncObject::FAILED) {
        ++m_failedItems;
        if (m_failedLines.size() < NamedFailures)
            m_failedLines << tr("%1: %2").arg(name, reason.isEmpty() ? tr("failed") : reason);
    }
}

void CloudSync::finishRun()
{
    // In the form the measurement pages give their times.
    const QString when = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!m_failure.isEmpty()) {
        m_resultText = tr("Cloud sync stopped: %1").arg(m_failure) + QLatin1Char('\n') + tr("(at %1)").arg(when);
        m_resultFailed = true;
    } else {
        m_resultText = tr("Synchronised at %1: %2 item(s) uploaded, %3 downloaded.")
                               .arg(when)
                               .arg(m_uploaded)
                               .arg(m_downloaded);
        m_resultFailed = m_failedItems > 0;
        if (m_resultFailed) {
            m_resultText += QLatin1Char(' ') + tr("%1 item(s) could not be synchronised:").arg(m_failedItems);
            for (const QString& line : qAsConst(m_failedLines))
                m_resultText += QLatin1Char('\n') + line;
            if (m_failedItems > m_failedLines.size())
                m_resultText += QLatin1Char('\n') + tr("and %1 more.").arg(m_failedItems - m_failedLines.size());
        }
    }
    qCInfo(vnCloud).noquote() << m_resultText;
    m_failure.clear();
    emit resultChanged();
    emit syncComplete();
}
