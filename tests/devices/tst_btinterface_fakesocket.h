#pragma once
// A scripted RFCOMM socket for the Bluetooth link's tests: each connection attempt plays the next
// outcome of its script (failure once the script is used up), bytes are fed in by the test, and a
// responder may answer what the link writes, like a sensor would.
#include "bluetoothsocket.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceInfo>
#include <QMutex>
#include <QMutexLocker>
#include <atomic>
#include <functional>

class FakeBluetoothSocket : public BluetoothSocket
{
    Q_OBJECT
public:
    enum Outcome { Fail, Succeed };
    using Responder = std::function<QByteArray(const QByteArray& written)>;

    explicit FakeBluetoothSocket(QList<Outcome> script, Responder responder = {})
        : m_script(script)
        , m_responder(responder)
    {
    }

    void connectToService(const QBluetoothServiceInfo& service, QIODevice::OpenMode) override
    {
        ++m_attempts;
        m_service = service;
        setState(QBluetoothSocket::ConnectingState);
        const Outcome outcome = m_script.isEmpty() ? Fail : m_script.takeFirst();
        const int attempt = m_attempts;
        QMetaObject::invokeMethod(this, [this, outcome, attempt] {
            // An attempt cancelled by a disconnect reports nothing more.
            if (attempt != m_attempts || m_state != QBluetoothSocket::ConnectingState)
                return;
            setState(outcome == Succeed ? QBluetoothSocket::ConnectedState
                                        : QBluetoothSocket::UnconnectedState);
        }, Qt::QueuedConnection);
    }
    void disconnectFromService() override
    {
        if (m_state == QBluetoothSocket::UnconnectedState)
            return;
        setState(QBluetoothSocket::ClosingState);
        QMetaObject::invokeMethod(this, [this] { setState(QBluetoothSocket::UnconnectedState); },
                                  Qt::QueuedConnection);
    }
    QBluetoothSocket::SocketState state() const override { return m_state; }
    QString peerAddress() const override { return m_service.device().address().toString(); }
    QByteArray readAll() override
    {
        QMutexLocker lock(&m_mutex);
        QByteArray data;
        data.swap(m_inbox);
        return data;
    }
    qint64 write(const QByteArray& data) override
    {
        {
            QMutexLocker lock(&m_mutex);
            m_written.append(data);
        }
        if (m_responder) {
            const QByteArray answer = m_responder(data);
            if (!answer.isEmpty())
                QMetaObject::invokeMethod(this, [this, answer] { feed(answer); },
                                          Qt::QueuedConnection);
        }
        return data.size();
    }
    qint64 bytesAvailable() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_inbox.size();
    }

    // Bytes arriving from the sensor (call in the socket's thread, or use the Later forms).
    void feed(const QByteArray& data)
    {
        {
            QMutexLocker lock(&m_mutex);
            m_inbox.append(data);
        }
        emit readyRead();
    }
    // The connection breaks without passing ClosingState (out of range, switched off).
    void drop() { setState(QBluetoothSocket::UnconnectedState); }
    void feedLater(const QByteArray& data)
    {
        QMetaObject::invokeMethod(this, [this, data] { feed(data); }, Qt::QueuedConnection);
    }
    void dropLater()
    {
        QMetaObject::invokeMethod(this, [this] { drop(); }, Qt::QueuedConnection);
    }

    int attempts() const { return m_attempts; }
    QBluetoothServiceInfo service() const { return m_service; }
    QList<QByteArray> written() const
    {
        QMutexLocker lock(&m_mutex);
        return m_written;
    }

private:
    void setState(QBluetoothSocket::SocketState state)
    {
        m_state = state;
        emit stateChanged(state);
    }

    QList<Outcome> m_script;
    Responder m_responder;
    std::atomic<int> m_attempts { 0 };
    std::atomic<QBluetoothSocket::SocketState> m_state { QBluetoothSocket::UnconnectedState };
    QBluetoothServiceInfo m_service;
    mutable QMutex m_mutex;
    QByteArray m_inbox;
    QList<QByteArray> m_written;
};
