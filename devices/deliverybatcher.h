#pragma once
// Gathers, in the links' thread, the links' announcements that received bytes wait, and hands them
// on at most once per short interval in one call for all links (at once when the bytes of one link
// pass a bound, or when nothing was handed on for an interval): at the links' pace the manager's
// thread wakes once per interval for every link together instead of once per read.
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

class DeliveryBatcher : public QObject
{
    Q_OBJECT
public:
    static constexpr int IntervalMs = 2;
    // Bytes of one link that are handed on without waiting for the interval to end.
    static constexpr qint64 MaxBatchBytes = 64 * 1024;

    explicit DeliveryBatcher(QObject* parent = nullptr);

public Q_SLOTS:
    // Connected to a link's undeliveredWaiting: it has bytes waiting for the manager.
    void linkWaiting(const QString& identifier);
    // Connected to a link's dataReceived(QString): it read more.
    void linkRead(const QString& identifier);

Q_SIGNALS:
    // The links whose bytes wait, each once, in the order of their announcements.
    void deliver(const QStringList& identifiers);

private:
    void waiting(const QString& identifier, qint64 undelivered);
    void flush();
    // Bytes the link that sent the signal holds for the manager.
    qint64 undeliveredOfSender() const;

    QStringList m_waiting;
    QTimer m_timer;
    QElapsedTimer m_sinceDelivery;
};
