#include "setuprun.h"

#include "kit.h"
#include "logcategories.h"
#include "messages/message.h"
#include "notificationhub.h"
#include "setupcontroller.h"
#include "solkakit.h"

#include <QCoreApplication>

namespace {

void report(const char* text, double progress)
{
    NotificationHub::instance()->sendProgressConfig(QCoreApplication::translate("SetupController", text), progress);
}

}

void SetupRun::start(int queued)
{
    m_total = queued;
    m_progress = 0.0;
    report(SetupController::ProgressText, 0.0);
    // Nothing left to wait for: the run is complete at once.
    if (m_total == 0)
        report(SetupController::ProgressText, 1.0);
}

void SetupRun::recount(int queued)
{
    if (m_total <= 0)
        return;
    // Commands queued after the run started never take its progress back.
    const double progress = qBound(0.0, (double(m_total) - double(queued)) / double(m_total), 1.0);
    m_progress = qMax(m_progress, progress);
    if (m_progress >= 1.0)
        m_total = 0;
    report(SetupController::ProgressText, m_progress);
}

void SetupRun::fail()
{
    if (m_total > 0)
        report(SetupController::FailedText, NotificationHub::FailedProgress);
    m_total = 0;
}

void SetupRun::addKitCommand(Message* msg, Kit* kit)
{
    const quint64 id = msg->getId();
    m_kitCommands.insert(id, kit->getKitId());
    m_kits.insert(kit->getKitId(), kit);
    connect(msg, &Message::messageDone, this, [this, id] { settleKitCommand(id, true); });
    // Gone unanswered: dropped with its sensor's queue (an unplugged sensor) or withdrawn.
    connect(msg, &QObject::destroyed, this, [this, id] { settleKitCommand(id, false); });
}

void SetupRun::settleKitCommand(quint64 messageId, bool answered)
{
    const auto it = m_kitCommands.find(messageId);
    if (it == m_kitCommands.end())
        return;
    const quint64 kitId = it.value();
    m_kitCommands.erase(it);
    if (!answered)
        revertKits({ kitId });
    if (m_kitCommands.isEmpty())
        m_kits.clear();
}

void SetupRun::revertUnfinishedKits()
{
    QSet<quint64> unfinished;
    for (quint64 kitId : qAsConst(m_kitCommands))
        unfinished.insert(kitId);
    m_kitCommands.clear();
    revertKits(unfinished);
    m_kits.clear();
}

void SetupRun::revertKits(const QSet<quint64>& kitIds)
{
    for (quint64 kitId : kitIds) {
        Kit* kit = m_kits.value(kitId);
        // Only the state the setup gave is taken back: a kit whose sensors moved it on keeps its state.
        if (!kit || kit->getKitAttribute(SolkaKit::ATTR_KIT_STATE).toInt() != SolkaKit::STATE_INITIALIZED)
            continue;
        qCWarning(vnSetup).noquote() << "Kit " + kit->getKitAttribute(SolkaKit::ATTR_KIT_NAME).toString()
                + " was not set up; it is configured again";
        kit->setKitState(SolkaKit::ATTR_KIT_STATE, SolkaKit::STATE_CONFIGURED);
    }
}
