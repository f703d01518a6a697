#include "staterefresh.h"

#include "appcontroller.h"
#include "devicemanager.h"
#include "helper.h"
#include "messages/message.h"
#include "movisordevice.h"

namespace {

constexpr int kBrandelEdition = 2;

}

StateRefresh::StateRefresh(AppController* controller)
    : m_controller(controller)
{
    // The interval is checked before each periodic query, which is connected after it.
    connect(&m_timer, &QTimer::timeout, this, &StateRefresh::checkInterval);
    const QVariant interval = Helper::instance().getSetting(QStringLiteral("Interfaces/DeviceStateRefreshInterval"));
    m_interval = interval.isValid() ? interval.toInt() : DefaultInterval;
    if (m_interval >= 1) {
        setEnabled(true);
        m_timer.start(m_interval);
    }
}

bool StateRefresh::isPeriodicQuery(const Message* msg) const
{
    return msg && m_periodicQueries.contains(msg->getId());
}

void StateRefresh::setEnabled(bool enable)
{
    if (enable)
        connect(&m_timer, &QTimer::timeout, this, &StateRefresh::refresh, Qt::UniqueConnection);
    else
        disconnect(&m_timer, &QTimer::timeout, this, &StateRefresh::refresh);
}

void StateRefresh::startPeriod(int ms)
{
    m_timer.start(ms);
}

void StateRefresh::checkInterval()
{
    if (m_timer.interval() == m_interval)
        return;
    // A configured interval below 1 means no refresh: the shortened period was the last one.
    if (m_interval < 1)
        m_timer.stop();
    else
        m_timer.setInterval(m_interval);
}

void StateRefresh::queryConnectableDevices(bool periodic)
{
    DeviceManager* devices = m_controller->getDeviceManager();
    if (!devices)
        return;
    const bool brandel = Helper::instance().getSetting(QStringLiteral("selectedApp")).toInt() == kBrandelEdition;
    for (const MovisorDevice* device : devices->getConnectableDevices()) {
        const quint64 serial = device->getDeviceSerial();
        // A sensor slow to answer would otherwise collect a further query every period without end.
        if (periodic && hasPeriodicQueryFor(serial))
            continue;
        m_controller->requestDeviceState(serial);
        if (brandel)
            m_controller->requestDecaConfig(serial);
    }
}

void StateRefresh::refresh()
{
    // The messages that the query adds to the sensors' queues are the periodic ones.
    const QList<Message*> queued = m_controller->collectScheduled([this] { queryConnectableDevices(true); });
    for (Message* msg : queued) {
        const quint64 id = msg->getId();
        m_periodicQueries.insert(id, msg->getDeviceSerial());
        connect(msg, &QObject::destroyed, this, [this, id] { m_periodicQueries.remove(id); });
    }
}

bool StateRefresh::hasPeriodicQueryFor(quint64 serial) const
{
    for (quint64 querySerial : m_periodicQueries) {
        if (querySerial == serial)
            return true;
    }
    return false;
}
