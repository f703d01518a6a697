#pragma once
// Reads one flash page and scans it for the header of a recording; reports an aborted upload when
// the page holds none, or only the header of another recording or sensor, and when it is disposed
// of before its page was read.
#include "messages/parseheader.h"

class UploadHeader : public ParseHeader
{
    Q_OBJECT
public:
    UploadHeader(quint64 deviceSerial, const FlashAddress& page, quint64 measurementId);

    void BeforeComposeHook() override;
    bool parseAnswerPayload(const QByteArray& buffer, uint offset, uint end) override;
    void DisposalHook() override;
    // The page was read and holds no header of the recording: the sensor no longer holds it.
    bool recordingMissing() const { return m_recordingMissing; }

signals:
    void uploadAborted(qulonglong deviceSerial, qulonglong MeasurementId);

protected:
    bool headerBelongs() const override;

private:
    FlashAddress m_page;
    // The recording asked for; the header page must name it and this sensor.
    quint64 m_recordingId;
    bool m_recordingMissing = false;
};
