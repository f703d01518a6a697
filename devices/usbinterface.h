#pragma once
// A sensor on a USB virtual serial port: opens the port with its present settings, reads and writes
// raw bytes and notices when the port goes away.
#include "remoteinterface.h"

#include <QMutex>
#include <QSerialPort>
#include <atomic>

class QSerialPortInfo;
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

public Q_SLOTS:
    void write(QByteArray Message) override;
    void error(QSerialPort::SerialPortError error);
    void checkPort();
    void readData();
    void init() override;

private:
    bool portStillExists() const;

    QSerialPort* m_port = nullptr;
    QSerialPortInfo* m_portInfo = nullptr;
    QMutex m_readMutex;
    QTimer* m_checkTimer = nullptr;
    const QString m_portName;
    QString m_location;
    // Read by the manager's thread while the port lives in the worker thread.
    std::atomic<bool> m_open { false };
};
