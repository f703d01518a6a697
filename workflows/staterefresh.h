#pragma once
// The periodic refresh of the sensors' states: at each period the state queries of every connectable
// sensor are queued through its controller, skipping a sensor whose last periodic queries are still
// outstanding. A shortened period (after a setup) returns to the configured interval after one tick.
#include <QHash>
#include <QObject>
#include <QTimer>

class AppController;
class Message;

class StateRefresh : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultInterval = 10000;

    // Reads the configured interval ("Interfaces/DeviceStateRefreshInterval"; below 1: no refresh)
    // and starts the timer; the queries are queued by the controller, which must outlive it.
    explicit StateRefresh(AppController* controller);

    int interval() const { return m_interval; }
    const QTimer& timer() const { return m_timer; }
    bool isPeriodicQuery(const Message* msg) const;

    // Connects or removes the periodic query on the timer; the timer itself keeps running.
    void setEnabled(bool enable);
    // Starts the next period now, of that length.
    void startPeriod(int ms);
    // The state queries of every connectable sensor (and its Deca configuration in the BRANDEL
    // edition); a periodic query skips a sensor whose last periodic query is still outstanding.
    void queryConnectableDevices(bool periodic = false);

private:
    // Returns a shortened period to the configured interval; stops the timer without one.
    void checkInterval();
    // The timer's query: as queryConnectableDevices(), its messages marked periodic.
    void refresh();
    bool hasPeriodicQueryFor(quint64 serial) const;

    AppController* m_controller = nullptr;
    QTimer m_timer;
    int m_interval = DefaultInterval;
    // The outstanding periodic queries by message id, with their sensor's serial.
    QHash<quint64, quint64> m_periodicQueries;
};
