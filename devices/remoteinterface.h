#pragma once
// One link to a sensor: owns one transport in the interface manager's worker thread, opens and
// closes it on request, writes bytes to it and hands every received chunk on by signal.
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>

class DeliveryBatcher;
class QThread;

class RemoteInterface : public QObject
{
    Q_OBJECT
public:
    enum InterfaceType { USB = 0, Bluetooth = 1, WiFi = 2 };
    Q_ENUM(InterfaceType)

    // Received chunks kept for takeReceived(); the oldest are dropped beyond this many bytes.
    static constexpr int MaxQueuedBytes = 256 * 1024;
    // Bytes a flow-controlled link hands on by dataReceived before the manager has handled them; a
    // link whose transport can wait stops reading beyond this, so its peer is held back by the
    // transport (TCP's window) instead of filling memory.
    static constexpr qint64 MaxUndeliveredBytes = 1024 * 1024;
    // Reads gathered for the manager make chunks of at most this many bytes (a larger read stays
    // one chunk).
    static constexpr int MaxGatheredBytes = 64 * 1024;

    explicit RemoteInterface(QObject* parent = nullptr);
    ~RemoteInterface() override;

    void setAutoConnect(bool autoConnect) { m_autoConnect = autoConnect; }
    bool autoConnect() const { return m_autoConnect; }
    qint8 linkQuality() const { return m_linkQuality; }

    // Moves the link to the thread; its owner then queues init() there.
    virtual void startInThread(QThread* thread, QString name);
    virtual bool doConnect(bool connectBurst) = 0;
    virtual void doDisconnect() = 0;
    virtual void write(QByteArray frame) = 0;
    virtual int getConnectionRank() = 0;
    virtual QString getIdentifier() = 0;
    virtual bool isConnected() = 0;
    virtual InterfaceType getType() = 0;
    Q_INVOKABLE virtual void disconnectInterface() = 0;
    virtual qint64 bytesAvailable() = 0;
    // Removes and returns the oldest received chunk; an empty array when nothing is queued.
    virtual QByteArray takeReceived();
    // Every byte received since the last call, in order, while the link is flow controlled: the
    // reads of a burst gather here into chunks of up to MaxGatheredBytes while the manager is busy,
    // so that it handles them at once instead of one queued call each. The taker calls it again
    // until it returns nothing: only then does the next read announce itself. Any thread.
    QList<QByteArray> takeUndelivered();
    int queuedBytes() const;

    // Whether the manager hands this link the user's connect and disconnect requests; a link that
    // connects on its own (USB, an incoming WiFi bridge) ignores them.
    virtual bool takesConnectRequests() const { return false; }
    virtual bool takesDisconnectRequests() const { return false; }

    // The name of the link's comm logs: its identifier unless the link says otherwise.
    virtual QString commLogName() { return getIdentifier(); }

    // Switched on by the manager once it handles this link's chunks: from then on every chunk
    // counts as undelivered until chunkHandled() is called for it. Any thread.
    void setFlowControlled(bool on);
    void chunkHandled(qint64 bytes);
    qint64 undeliveredBytes() const { return m_undelivered.load(); }

    // In the links' thread: the beat a streaming link may read on instead of waking the thread for
    // every read of its own (null: none). A link that can follows it once its bytes stream in.
    void setReadBeat(DeliveryBatcher* beat);
    // On the beat: reads what the transport holds now, without waiting; true when it read bytes.
    virtual bool readOnBeat() { return false; }
    // The beat lets go of the link: it reads as its transport announces bytes again.
    virtual void leaveBeat() {}

Q_SIGNALS:
    void newLinkQuality(qint8 linkQuality);
    // Round-trip time of the link's peer in milliseconds, from links that measure it (WiFi).
    void newPingTime(double pingTime);
    void dataReceived(QString identifier);
    void dataReceived(QString identifier, QByteArray dataRead);
    // A flow-controlled link holds bytes for takeUndelivered(): sent when the first arrive after a
    // take that found nothing, so that what comes in while the taker is busy costs it no call.
    void undeliveredWaiting(QString identifier);
    void readyRead(QString identifier);
    void interfaceIsBlocked(QString identifier);
    void didConnect(QString identifier);
    void failedToConnect(QString identifier);
    void didDisconnect(QString identifier);
    void readyRead();

public Q_SLOTS:
    virtual void init() = 0;

protected:
    // Queues a received chunk and announces it with both dataReceived signals.
    void receive(const QByteArray& data);
    void setLinkQuality(qint8 quality) { m_linkQuality = quality; }
    // In the link's thread: whether it may read more from its transport now.
    bool mayRead() const;
    // In the link's thread, when it stopped reading with bytes waiting: true when it must stay
    // stopped (resumeReading() follows once the manager caught up), false when it may read on.
    bool pauseReading();
    // Called in the link's thread when a paused link may read again.
    virtual void resumeReading() {}

    DeliveryBatcher* readBeat() const;

    bool m_autoConnect = false;
    QThread* m_workerThread = nullptr;

private:
    QList<QByteArray> m_receiveQueue;
    QList<QByteArray> m_undeliveredChunks;
    int m_queuedBytes = 0;
    // undeliveredWaiting was sent and its taker has not yet found the chunks empty.
    bool m_undeliveredAnnounced = false;
    mutable QMutex m_queueMutex;
    qint8 m_linkQuality = 0;
    std::atomic<bool> m_flowControlled { false };
    std::atomic<qint64> m_undelivered { 0 };
    std::atomic<bool> m_paused { false };
    QPointer<DeliveryBatcher> m_readBeat;
};
