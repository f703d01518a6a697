/*
 * Plays the sensor's side of the handshake: write() records each frame and turns a serial query
 * into a received answer, unless a counter tells it to withhold or shorten that answer. Injected
 * bytes and disconnects are queued to the thread the link lives in, so the calling test must wait
 * for their effect. Atomics and a mutex let the test read the results meanwhile.
 */
#pragma once
// A link without transport for the interface manager's tests: connects in init(), records what is
// written to it and answers the serial handshake like a sensor would.
#include "messageframe.h"
#include "remoteinterface.h"

#include <QMutex>
#include <QMutexLocker>
#include <QtEndian>
#include <atomic>

class FakeLink : public RemoteInterface
{
    Q_OBJECT
public:
    FakeLink(QString identifier, InterfaceType type, int rank, quint64 serial)
        : m_identifier(identifier)
        , m_type(type)
        , m_rank(rank)
        , m_serial(serial)
    {
    }

    bool doConnect(bool) override
    {
        m_connected = true;
        emit didConnect(m_identifier);
        return true;
    }
    void doDisconnect() override
    {
        m_connected = false;
        emit didDisconnect(m_identifier);
    }
    int getConnectionRank() override { return m_rank; }
    QString getIdentifier() override { return m_identifier; }
    bool isConnected() override { return m_connected; }
    InterfaceType getType() override { return m_type; }
    void disconnectInterface() override {}
    qint64 bytesAvailable() override { return 0; }

    // Hands bytes to the manager as if the transport had read them.
    void inject(const QByteArray& data)
    {
        QMetaObject::invokeMethod(this, [this, data] { receive(data); }, Qt::QueuedConnection);
    }
    void disconnectLater()
    {
        QMetaObject::invokeMethod(this, [this] { doDisconnect(); }, Qt::QueuedConnection);
    }
    void setAnswersToDrop(int count) { m_answersToDrop = count; }
    // The next answers carry a serial one byte short.
    void setAnswersToBreak(int count) { m_answersToBreak = count; }
    QList<QByteArray> written() const
    {
        QMutexLocker lock(&m_mutex);
        return m_written;
    }
    int serialQueries() const { return m_serialQueries; }

public Q_SLOTS:
    void write(QByteArray frame) override
    {
        {
            // The lock ends before the answer goes out, so code reached from receive() can call
            // written() without blocking on this non-recursive mutex.
            QMutexLocker lock(&m_mutex);
            m_written.append(frame);
        }
        // A link made with serial 0 never answers, and its queries are not counted.
        if (!frame.contains("<GetSerial>") || m_serial == 0)
            return;
        ++m_serialQueries;
        // Dropping goes before breaking: with both counters at 1, the first query gets no answer
        // and the second a short one.
        if (m_answersToDrop > 0) {
            --m_answersToDrop;
            return;
        }
        QByteArray serial(8, 0);
        // Most significant byte first: 0x1a2b ends in the bytes 0x1a, 0x2b after six zeros.
        qToBigEndian(m_serial, serial.data());
        if (m_answersToBreak > 0) {
            --m_answersToBreak;
            serial.chop(1);
        }
        // Byte 5 follows the five characters of the "<msg>" marker; the answer repeats it.
        receive(MessageFrame::compose(quint8(frame.at(5)), "<SndSerial>", serial));
    }
    void init() override { doConnect(false); }

private:
    const QString m_identifier;
    const InterfaceType m_type;
    const int m_rank;
    const quint64 m_serial;
    std::atomic<bool> m_connected { false };
    std::atomic<int> m_answersToDrop { 0 };
    std::atomic<int> m_answersToBreak { 0 };
    std::atomic<int> m_serialQueries { 0 };
    mutable QMutex m_mutex;
    QList<QByteArray> m_written;
};
