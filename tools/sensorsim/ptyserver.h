#pragma once
// Serves a simulated device (a sensor or its bootloader) on a pseudo-terminal: the host opens the
// slave path like a serial port.
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class QSocketNotifier;
class SimBytePeer;

class PtyServer : public QObject
{
    Q_OBJECT
public:
    explicit PtyServer(SimBytePeer* peer, QObject* parent = nullptr);
    ~PtyServer() override;

    // Creates the pseudo-terminal in raw mode; false (with errorString()) when that fails.
    bool open();
    // Closes the master side: the host sees the link vanish, as when a sensor is unplugged.
    void close();
    // Closes once the host has read everything sent so far (or after two seconds).
    void closeWhenDelivered();
    bool isOpen() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }
    QString errorString() const { return m_error; }

signals:
    void closed();

private:
    void readMaster();
    void writePending();

    SimBytePeer* m_peer;
    int m_master = -1;
    // Kept open so that the master never reads a hang-up while no host has the slave open.
    int m_slaveKeeper = -1;
    QString m_slavePath;
    QString m_error;
    QByteArray m_pending;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QTimer m_drainTimer;
    QElapsedTimer m_drainClock;
};
