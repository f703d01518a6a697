#pragma once
// Pings every known WiFi bridge in cycles started every second with the system's ping program
// and reports each bridge's mean round-trip time (0.0 when it does not answer).
#include "hostaddressmetatype.h"

#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QProcess>
#include <atomic>

class QThread;
class QTimer;

class WiFiPingReporter : public QObject
{
    Q_OBJECT
public:
    static constexpr int CycleInterval = 1000;
    static constexpr int PingTimeout = 30000;

    explicit WiFiPingReporter(QObject* parent = nullptr);

    // Adds a bridge to the hosts pinged from the next cycle on; an address already known is
    // pinged once all the same. Thread-safe.
    void addHost(const QHostAddress& address);
    // Makes a running cycle end after its current ping. Thread-safe.
    void stop() { m_stopping = true; }
    void setWorkerThread(QThread* thread) { m_workerThread = thread; }

    // Every round-trip time in a ping program's output, in order.
    static QList<double> pingTimes(const QString& output);
    // Their mean; 0.0 without any.
    static double meanPingTime(const QString& output);

Q_SIGNALS:
    void newPingTime(QHostAddress Host, double LinkQuality);

public Q_SLOTS:
    void init();
    void run();
    void errorOccurred(QProcess::ProcessError error);

private:
    double ping(const QHostAddress& address);

    QProcess* m_process = nullptr;
    QThread* m_workerThread = nullptr;
    QTimer* m_pingTimer = nullptr;
    QList<QHostAddress> m_hosts;
    QMutex m_hostsMutex;
    QList<QHostAddress> m_pendingAdditions;
    QList<QHostAddress> m_pendingRemovals;
    std::atomic<bool> m_stopping { false };
};
