#include "uploaddatapages.h"

#include "helper.h"
#include "logcategories.h"

#include <QDateTime>

UploadDataPages::UploadDataPages(quint64 deviceSerial, quint64 measurementId)
    : ParseDataStream(deviceSerial, measurementId)
{
    setRetryTime(UploadRetryTime);
}

UploadDataPages::UploadDataPages(quint64 deviceSerial, quint64 measurementId, const FlashAddress& start,
                                 const FlashAddress& stop)
    : UploadDataPages(deviceSerial, measurementId)
{
    setStartAddress(start);
    setStopAddress(stop);
}

void UploadDataPages::initDefaults()
{
    ParseDataStream::initDefaults();
    setRetryTime(UploadRetryTime);
}

void UploadDataPages::setStartAddress(const FlashAddress& start)
{
    m_start = start;
    m_current = start;
    m_openEnded = false;
    m_rangeDone = false;
}

void UploadDataPages::setStopAddress(const FlashAddress& stop)
{
    m_stop = stop;
    m_open = stop == FlashAddress::last();
}

void UploadDataPages::setNextRecordingStart(const FlashAddress& next)
{
    if (!next.isValid() || next <= m_start || m_stop < next)
        return;
    m_stop = FlashAddress::fromPageNumber(next.pageNumber() - 1);
    qCDebug(vnUpload) << " UploadDataPages ends before the next recording at " << next.toString();
}

void UploadDataPages::BeforeComposeHook()
{
    m_pagesReceived = 0;
    m_skipRest = false;
    // The request ends at the stop page at the latest; a stop before the current page asks for one.
    const int left = qMax(0, m_stop.pageNumber() - m_current.pageNumber());
    const int extra = qMin(MaxPagesPerRequest - 1, left);
    m_currentStop = m_current;
    m_currentStop.advancePages(extra);
    m_pagesRequested = uint(extra + 1);
    qCDebug(vnUpload) << " UploadDataPages currentStartAddress: " << m_current.toString();
    qCDebug(vnUpload) << " UploadDataPages currentStopAddress: " << m_currentStop.toString();
    m_commandTag = QByteArrayLiteral("<GetFlashPages>");
    writeFlashAddressRange(m_current, m_currentStop);
    m_answerTag = QByteArrayLiteral("<SndFlashPage>");
    m_nokTag = QByteArrayLiteral("<NOK");
    m_expectedLength = FlashAddress::PageSize;
}

bool UploadDataPages::parseAnswerPayload(const QByteArray& buffer, uint offset, uint end)
{
    // The pages behind the end of an open recording belong to no recording of this upload, those
    // behind a page asked for again come again with it.
    if (!m_openEnded && !m_skipRest) {
        const bool recordsHaveCrc = firmwareVersion(m_deviceSerial) > RecordCrcSince;
        const int damaged = countDamagedRecords(buffer, offset, end - offset, recordsHaveCrc);
        if (damaged > 0 && !(m_askedAgain == m_current)) {
            // A fault on the link heals when the page is read again; one in the flash does not.
            qCWarning(vnUpload).noquote() << " Page " + m_current.toString() + " of device "
                    + Helper::toHex(m_deviceSerial) + " has " + QString::number(damaged)
                    + " damaged records; it is asked for again";
            m_askedAgain = m_current;
            m_skipRest = true;
        } else {
            if (damaged > 0) {
                m_droppedRecords += uint(damaged);
                qCWarning(vnUpload).noquote() << " Page " + m_current.toString() + " of device "
                        + Helper::toHex(m_deviceSerial) + " read twice with " + QString::number(damaged)
                        + " damaged records; they are dropped";
            }
            setRecordsChecked(damaged == 0);
            const bool stored = parseSamples(buffer, offset, end - offset);
            setRecordsChecked(false);
            if (!stored && m_open) {
                m_openEnded = true;
                qCDebug(vnUpload) << " Open recording ends before page " << m_current.toString();
            }
        }
    }
    ++m_pagesReceived;
    ++m_pagesTotal;
    // The sensor numbers the pages of a request consecutively.
    ++m_sequenceNumber;
    takeSequenceNumber(m_deviceSerial);
    return true;
}

uint UploadDataPages::getNumberOfParts() const
{
    return uint(qMax(0, m_stop.pageNumber() - m_start.pageNumber()) + 1);
}

uint UploadDataPages::getRemainingParts() const
{
    const uint parts = getNumberOfParts();
    return m_pagesTotal < parts ? parts - m_pagesTotal : 0u;
}

float UploadDataPages::progressOf(const FlashAddress& page) const
{
    const int span = m_stop.pageNumber() - m_start.pageNumber();
    // A one-page range is complete with its only page.
    if (span <= 0)
        return 1.0f;
    return float(page.pageNumber() - m_start.pageNumber()) / float(span);
}

void UploadDataPages::finish()
{
    if (!m_skipRest) {
        const float progress = progressOf(m_current);
        qCDebug(vnUpload) << " Data Pages Progress: " << progress;
        emit uploadPageDone(m_deviceSerial, m_measurementId, m_current.toUInt(), progress);
        // Decided before stepping on, so the wrap after the last flash page cannot restart the range.
        if (m_current.pageNumber() >= m_stop.pageNumber())
            m_rangeDone = true;
        m_current.nextPage();
    }
    m_startTime = QDateTime::currentMSecsSinceEpoch();
    if (hasMoreParts()) {
        m_finished = false;
        return;
    }
    if (m_skipRest) {
        // The next window starts at the page asked for again.
        m_skipRest = false;
        m_sendAgain = true;
        m_finished = false;
        return;
    }
    // An open recording's upload stops with the request that held its end.
    if (!m_rangeDone && !m_openEnded) {
        m_sendAgain = true;
        m_finished = false;
        return;
    }
    m_finished = true;
    emit messageDone(m_deviceSerial);
    emit uploadDone(m_deviceSerial, m_measurementId);
}

void UploadDataPages::parseFailed()
{
    // A rejected page counts as lost: nothing is stored or advanced, the rest of the window no
    // longer matches the sequence byte, and the answer time-out asks for the window again from
    // this page (within the retries; when they run out the upload fails).
    ++m_pagesRejected;
    qCWarning(vnUpload).noquote() << " Upload datapage rejected at " + m_current.toString()
            + ", the window is asked again after the answer time";
}

void UploadDataPages::DisposalHook()
{
    stopRetryTimer();
    if (!m_finished) {
        // The sensor still sends the rest of a window that was asked for: the next command must not
        // take one of its numbers, or a stale page would pass as that command's answer.
        if (m_pagesRequested > m_pagesReceived) {
            const uint stale = m_pagesRequested - m_pagesReceived;
            for (uint i = 0; i < stale; ++i)
                takeSequenceNumber(m_deviceSerial);
        }
        qCDebug(vnUpload) << " Upload datapages was aborted: ";
        // A failed download has reported its outcome; its upload still ends unfinished.
        if (!m_failed)
            emit messageAborted(m_deviceSerial);
        emit uploadAborted(m_deviceSerial, m_measurementId);
    }
}
