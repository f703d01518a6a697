#pragma once
// Listener for a measurement header: finds it in received bytes and announces the base frequency
// and the tracks of the recording's device.
#include "messages/message.h"

#include <QVector>

class ParseHeader : public Message
{
    Q_OBJECT
public:
    static constexpr quint16 Magic = 0xDD88;
    static constexpr int StaticHeaderSize = 20;
    static constexpr int DynamicHeaderSize = 10;
    static constexpr int TrackEntrySize = 6;

    // One track of a device as the header describes it.
    struct HeaderTrack
    {
        quint16 trackId = 0;
        quint8 dataWidth = 0;
        quint16 downSampling = 0;
        quint8 configIndex = 0;
    };

    explicit ParseHeader(quint64 deviceSerial);

    // A listener is never sent.
    void BeforeComposeHook() override;
    // Looks for a valid header anywhere in the buffer; true when one was found and announced.
    virtual bool scanForHeader(const QByteArray& buffer);
    // Reads and checks a whole header at offset; announces it and returns true when it is valid.
    bool parseStaticHeader(const QByteArray& buffer, uint offset);
    // Reads one device's header at offset; the bytes it took, 0 when the buffer ends inside it.
    uint parseDynamicHeader(const QByteArray& buffer, uint offset);

    quint16 getNumberOfDevices() const { return m_numberOfDevices; }
    quint16 getBaseFrequency() const { return m_baseFrequency; }
    quint64 getHeaderMeasurementId() const { return m_measurementId; }
    quint64 getHeaderDeviceId() const { return m_deviceId; }
    QVector<HeaderTrack> getHeaderTracks() const { return m_tracks; }

signals:
    void BaseFrequencyFound(qulonglong deviceSerial, qulonglong MeasurementID, ushort baseFrequency);
    void DeviceTrackFound(qulonglong deviceSerial, qulonglong MeasurementID, ushort trackID,
                          uchar dataWidth, ushort downSampling, uchar configIndex);
    void deviceTracksComplete(qulonglong deviceSerial, qulonglong MeasurementID);

protected:
    // Whether the header just read (its measurement id and its last device) is the one looked for;
    // a header refused here announces nothing.
    virtual bool headerBelongs() const { return true; }

    quint16 m_magic = 0;
    quint16 m_numberOfDevices = 0;
    quint16 m_baseFrequency = 0;
    quint64 m_measurementId = 0;
    // Read after the measurement id and kept; nothing uses it.
    quint32 m_reservedValue = 0;
    quint64 m_deviceId = 0;
    quint16 m_numberOfTracks = 0;
    QVector<HeaderTrack> m_tracks;
};

// Header listener on the live stream: scans every received chunk until a header is found.
class LiveStreamParseHeader : public ParseHeader
{
    Q_OBJECT
public:
    explicit LiveStreamParseHeader(quint64 deviceSerial);

public slots:
    bool tryToParseStream(QByteArray data) override;
};
