#pragma once
// Gathers, in the links' thread, the links' announcements that received bytes wait, and hands them
// on at most once per short interval in one call for all links (at once when the bytes of one link
// pass a bound, or when nothing was handed on for an interval): at the links' pace the manager's
// thread wakes once per interval for every link together instead of once per read. Links that
// stream can read on its beat too: one wake-up of the links' thread per interval reads them all
// and hands their bytes on.
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

class RemoteInterface;

class DeliveryBatcher : public QObject
{
    Q_OBJECT
public:
    static constexpr int IntervalMs = 2;
    // Bytes of one link that are handed on without waiting for the interval to end.
    static constexpr qint64 MaxBatchBytes = 64 * 1024;
    // Beats in a row on which a link read nothing before it goes back to its transport's own
    // announcements.
    static constexpr int IdleBeats = 8;
    // Bytes a link may bring in one beat: a link that brings more reads on its transport's own
    // announcements, which are few and large at that pace, instead of its transport filling up
    // between two beats.
    static constexpr qint64 MaxBeatBytes = 8 * 1024;

    explicit DeliveryBatcher(QObject* parent = nullptr);
    ~DeliveryBatcher() override;

    // In the links' thread: the link's reads follow the beat (readOnBeat()) until it reads nothing
    // on IdleBeats beats in a row, then it is told leaveBeat().
    void pace(RemoteInterface* link);

public Q_SLOTS:
    // Connected to a link's undeliveredWaiting: it has bytes waiting for the manager.
    void linkWaiting(const QString& identifier);
    // Connected to a link's dataReceived(QString): it read more.
    void linkRead(const QString& identifier);

Q_SIGNALS:
    // The links whose bytes wait, each once, in the order of their announcements.
    void deliver(const QStringList& identifiers);

private:
    struct PacedLink
    {
        QPointer<RemoteInterface> link;
        int idleBeats = 0;
    };

    void waiting(const QString& identifier, qint64 undelivered);
    void flush();
    void beat();
    // Bytes the link that sent the signal holds for the manager.
    qint64 undeliveredOfSender() const;

    QStringList m_waiting;
    QTimer m_timer;
    QElapsedTimer m_sinceDelivery;
    QList<PacedLink> m_paced;
    QTimer m_beat;
    // While the beat reads the links, their announcements wait for its one delivery.
    bool m_inBeat = false;
};
