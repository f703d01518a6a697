#pragma once
// A sensor on a USB virtual serial port: opens the port with its present settings, reads and writes
// raw bytes and notices when the port goes away. While its bytes stream in it reads on the links'
// shared beat instead of on every announcement of its port.
#include "remoteinterface.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSerialPort>
#include <atomic>
#include <memory>

class QSerialPortInfo;
class SerialDevice;
class QTimer;

class USBinterface : public RemoteInterface
{
    Q_OBJECT
public:
    static constexpr int CheckInterval = 1000;

    // `location` is a path that exists exactly while the port does ("" asks QSerialPortInfo).
    explicit USBinterface(QString portName, QString location = QString());
    ~USBinterface() override;

    bool doConnect(bool connectBurst) override;
    void doDisconnect() override;
    int getConnectionRank() override { return 3; }
    QString getIdentifier() override { return m_portName; }
    bool isConnected() override { return m_open.load(); }
    InterfaceType getType() override { return USB; }
    void disconnectInterface() override;
    qint64 bytesAvailable() override;
    bool readOnBeat() override;
    void leaveBeat() override;

public Q_SLOTS:
    void write(QByteArray Message) override;
    void error(QSerialPort::SerialPortError error);
    void checkPort();
    void readData();
    void init() override;

private:
    bool portStillExists() const;
    // Hands on what the port holds now; the bytes read.
    int readPort();
    // Whether the bytes read on the port's announcements come faster than a beat may carry them.
    bool streamsFast(int read);
    // A link with a beat reads on it once its bytes come in.
    void followBeat();

    std::unique_ptr<SerialDevice> m_port;
    std::unique_ptr<QSerialPortInfo> m_portInfo;
    QMutex m_readMutex;
    QTimer* m_checkTimer = nullptr;
    const QString m_portName;
    QString m_location;
    // Read by the manager's thread while the port lives in the worker thread.
    std::atomic<bool> m_open { false };
    // The port's announcements are off and the beat reads it.
    bool m_onBeat = false;
    // Bytes read on announcements since the time was taken (none taken: the link never left a beat).
    QElapsedTimer m_announcedSince;
    qint64 m_announcedBytes = 0;
};
