#pragma once
// Listener for a measurement header: finds it in received bytes and announces the base frequency
// and the tracks of the recording's device.
#include "messages/message.h"

class ParseHeader : public Message
{
    Q_OBJECT
public:
    explicit ParseHeader(quint64 deviceSerial);

    // A listener is never sent.
    void BeforeComposeHook() override;
    // Looks for a valid header anywhere in the buffer; true when one was found and announced.
    virtual bool scanForHeader(const QByteArray& buffer);

signals:
    void BaseFrequencyFound(qulonglong deviceSerial, qulonglong MeasurementID, ushort baseFrequency);
    void DeviceTrackFound(qulonglong deviceSerial, qulonglong MeasurementID, ushort trackID,
                          uchar dataWidth, ushort downSampling, uchar configIndex);
    void deviceTracksComplete(qulonglong deviceSerial, qulonglong MeasurementID);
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
