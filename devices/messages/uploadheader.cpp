/*
 * Requests a single flash page and looks in it for the header of the wanted recording.
 * BeforeComposeHook() sets up the request and the answer it expects, parseAnswerPayload() scans
 * the page, and headerBelongs() compares the ids found with those asked for.
 */
#include "uploadheader.h"

#include "helper.h"
#include "logcategories.h"

UploadHeader::UploadHeader(quint64 deviceSerial, const FlashAddress& page, quint64 measurementId)
    : ParseHeader(deviceSerial)
    , m_page(page)
    , m_recordingId(measurementId)
{
}

void UploadHeader::BeforeComposeHook()
{
    m_commandTag = QByteArrayLiteral("<GetFlashPage>");
    writeFlashAddress(m_page);
    m_answerTag = QByteArrayLiteral("<SndFlashPage>");
    m_nokTag = QByteArrayLiteral("<NOK");
    m_expectedLength = FlashAddress::PageSize;
}

bool UploadHeader::parseAnswerPayload(const QByteArray& buffer, uint, uint)
{
    if (scanForHeader(buffer))
        return true;
    // Set before the signal, so a directly connected slot already sees recordingMissing() as true.
    // The abort is reported here because DisposalHook() stays silent for a message marked finished
    // or failed.
    m_recordingMissing = true;
    emit uploadAborted(m_deviceSerial, m_recordingId);
    return false;
}

bool UploadHeader::headerBelongs() const
{
    // Both must match: the right recording id from another sensor is still refused.
    if (m_measurementId == m_recordingId && m_deviceId == m_deviceSerial)
        return true;
    qCWarning(vnUpload).noquote() << "The header page " + m_page.toString() + " of recording "
            + Helper::toHex(m_recordingId) + " on sensor " + Helper::toHex(m_deviceSerial)
            + " names recording " + Helper::toHex(m_measurementId) + " of sensor " + Helper::toHex(m_deviceId)
            + "; the download is aborted";
    return false;
}

void UploadHeader::DisposalHook()
{
    qCDebug(vnUpload) << " Upload Header Disposal Hook";
    stopRetryTimer();
    // Disposed of before its page was read (aborted, or its sensor's commands cleared): its
    // download ends with it, also one that has no data pages to report it.
    if (!m_finished && !m_failed)
        emit uploadAborted(m_deviceSerial, m_recordingId);
}
