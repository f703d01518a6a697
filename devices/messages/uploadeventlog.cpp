#include "uploadeventlog.h"

#include "logcategories.h"

UploadEventLog::UploadEventLog(quint64 deviceSerial)
    : FlashPageWalk(deviceSerial, FlashAddress(0, 2, 0), FlashAddress(0, 3, 0))
{
}

void UploadEventLog::reset()
{
    m_continueReading = false;
    FlashPageWalk::reset();
}

void UploadEventLog::DisposalHook()
{
    stopRetryTimer();
}

bool UploadEventLog::parsePage(const QByteArray& buffer, uint offset, uint end)
{
    return parseEventLogPage(buffer, offset, end);
}

bool UploadEventLog::parseEventLogPage(const QByteArray&, uint, uint)
{
    // Placeholder until the entries are decoded: no page counts as holding an entry.
    m_continueReading = false;
    return true;
}

bool UploadEventLog::continueAfterPage() const
{
    const bool next = m_current < m_stop && m_continueReading;
    qCDebug(vnUpload) << " Upload a next Event Log Page? " << next;
    return m_continueReading;
}
