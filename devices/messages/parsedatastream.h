#pragma once
// Base of the messages that store received sample records into the tracks of one measurement.
#include "messages/message.h"

#include <QPointer>
#include <array>

class Track;
class TrackList;

class ParseDataStream : public Message
{
    Q_OBJECT
public:
    // Records of sensors with a firmware version above this carry a CRC of their own.
    static constexpr quint64 RecordCrcSince = Q_UINT64_C(170704000000);
    static constexpr int MaxTracks = 16;

    ParseDataStream(quint64 deviceSerial, quint64 measurementId);

    // The firmware version number (YYMMDDhhmmss) of a sensor from the thread-safe device map; 0 when
    // unknown.
    static quint64 firmwareVersion(quint64 deviceSerial);

    // A listener is never sent.
    void BeforeComposeHook() override;
    // Stores the sample records in buffer[offset, offset + length); true when a sample was stored.
    // The record layout follows the sensor's firmware version, looked up once per call.
    virtual bool parseSamples(const QByteArray& buffer, uint offset, uint length);
    bool parseSamples(const QByteArray& buffer, uint offset, uint length, bool recordsHaveCrc);
    // The records in buffer[offset, offset + length) whose CRC does not match, storing nothing.
    int countDamagedRecords(const QByteArray& buffer, uint offset, uint length, bool recordsHaveCrc);
    // While set, the records' CRCs are taken as checked (countDamagedRecords found them whole).
    void setRecordsChecked(bool checked) { m_recordsChecked = checked; }

    quint64 getMeasurementId() const { return m_measurementId; }
    void setMeasurementId(quint64 measurementId) { m_measurementId = measurementId; }
    // Puts a track at a bit number of the records (0-15); null removes it.
    void setTrack(quint8 index, Track* track);
    quint32 getLastSampleNumber() const { return m_lastSampleNumber; }
    quint32 getOutOfOrderCount() const { return m_outOfOrderCount; }

public slots:
    void DeviceTrackListChanged(qulonglong deviceSerial, qulonglong measurementID, TrackList* trackList);

protected:
    quint64 m_measurementId;
    quint32 m_lastSampleNumber = 0;
    quint32 m_outOfOrderCount = 0;

private:
    // Walks the records; stores them unless only counting; *damaged (when given) counts the records
    // dropped for their CRC.
    bool walkRecords(const QByteArray& buffer, uint offset, uint length, bool recordsHaveCrc, bool store,
                     int* damaged, bool checked = false);

    bool m_recordsChecked = false;
    QMutex m_trackMapMutex;
    std::array<QPointer<Track>, MaxTracks> m_trackMap {};
};

// Listener of a sensor's live stream: collects the raw bytes and parses the packets in them.
class ParseLiveStream : public ParseDataStream
{
    Q_OBJECT
public:
    ParseLiveStream(quint64 deviceSerial, quint64 measurementId);

    // Longest packet: start (2 bytes), length, at most 255 bytes of records, end (2 bytes). The stream
    // buffer keeps less than this between reads.
    static constexpr int MaxPacketSize = 3 + 255 + 2;

    qint64 getLastPacketTime() const { return m_lastPacketTime; }
    quint32 getPacketsParsed() const { return m_packetsParsed; }
    quint32 getPacketsFailed() const { return m_packetsFailed; }

public slots:
    bool tryToParseStream(QByteArray data) override;

signals:
    void PacketComplete();

protected:
    // Parses the complete packets of the stream buffer; true when the last one parsed.
    virtual bool findAndParsePackets();

private:
    qint64 m_lastPacketTime;
    quint32 m_packetsParsed = 0;
    quint32 m_packetsFailed = 0;
};
