#pragma once
// Base of the messages that store received sample records into the tracks of one measurement.
#include "messages/message.h"

class ParseDataStream : public Message
{
    Q_OBJECT
public:
    ParseDataStream(quint64 deviceSerial, quint64 measurementId);

    // A listener is never sent.
    void BeforeComposeHook() override;
    // Stores the sample records in buffer[offset, offset + length); true when a sample was stored.
    virtual bool parseSamples(const QByteArray& buffer, uint offset, uint length);

    quint64 getMeasurementId() const { return m_measurementId; }
    void setMeasurementId(quint64 measurementId) { m_measurementId = measurementId; }

protected:
    quint64 m_measurementId;
};

// Listener of a sensor's live stream: collects the raw bytes and parses the packets in them.
class ParseLiveStream : public ParseDataStream
{
    Q_OBJECT
public:
    ParseLiveStream(quint64 deviceSerial, quint64 measurementId);

    qint64 getLastPacketTime() const { return m_lastPacketTime; }

public slots:
    bool tryToParseStream(QByteArray data) override;

signals:
    void PacketComplete();

protected:
    // Parses the complete packets of the stream buffer; true when the last one parsed.
    virtual bool findAndParsePackets();

private:
    qint64 m_lastPacketTime;
};
