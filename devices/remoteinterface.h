#pragma once
// One link to a sensor: owns one transport in the interface manager's worker thread, opens and
// closes it on request, writes bytes to it and hands every received chunk on by signal.
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

class QThread;

class RemoteInterface : public QObject
{
    Q_OBJECT
public:
    enum InterfaceType { USB = 0, Bluetooth = 1, WiFi = 2 };
    Q_ENUM(InterfaceType)

    // Received chunks kept for takeReceived(); the oldest are dropped beyond this many bytes.
    static constexpr int MaxQueuedBytes = 256 * 1024;

    explicit RemoteInterface(QObject* parent = nullptr);
    ~RemoteInterface() override;

    void setAutoConnect(bool autoConnect) { m_autoConnect = autoConnect; }
    bool autoConnect() const { return m_autoConnect; }
    qint8 linkQuality() const { return m_linkQuality; }

    virtual void startInThread(QThread* thread, QString name);
    virtual bool doConnect(bool connectBurst) = 0;
    virtual void doDisconnect() = 0;
    virtual void write(QByteArray frame) = 0;
    virtual int getConnectionRank() = 0;
    virtual QString getIdentifier() = 0;
    virtual bool isConnected() = 0;
    virtual InterfaceType getType() = 0;
    virtual void disconnectInterface() = 0;
    virtual qint64 bytesAvailable() = 0;
    // Removes and returns the oldest received chunk; an empty array when nothing is queued.
    virtual QByteArray takeReceived();
    int queuedBytes() const;

Q_SIGNALS:
    void newLinkQuality(qint8 linkQuality);
    void dataReceived(QString identifier);
    void dataReceived(QString identifier, QByteArray dataRead);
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

    bool m_autoConnect = false;
    QThread* m_workerThread = nullptr;

private:
    QList<QByteArray> m_receiveQueue;
    int m_queuedBytes = 0;
    mutable QMutex m_queueMutex;
    qint8 m_linkQuality = 0;
};
