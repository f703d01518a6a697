/*
 * Walks the event log pages and turns their entries into lines of text. For a page, parsePage()
 * hands over to parseEventLogPage(), which emits entryRead() for each entry with a valid checksum
 * and notes in m_continueReading whether there was one. continueAfterPage() reports that flag to
 * the walk, and walkComplete() announces the end.
 */
#include "uploadeventlog.h"

#include "logcategories.h"
#include "texttables.h"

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

void UploadEventLog::walkComplete()
{
    emit logRead(getDeviceSerial());
}

bool UploadEventLog::parsePage(const QByteArray& buffer, uint offset, uint end)
{
    return parseEventLogPage(buffer, offset, end);
}

bool UploadEventLog::parseEventLogPage(const QByteArray& buffer, uint offset, uint end)
{
    qCDebug(vnUpload) << "start parsing Event Log";
    m_continueReading = false;
    end = qMin(end, uint(buffer.size()));
    // Testing p < end first keeps the unsigned subtraction from wrapping. Given 25 bytes, entries
    // at 0 and 10 are read and the last 5 bytes are left.
    for (uint p = offset; p < end && end - p >= EntrySize; p += EntrySize) {
        // The checksum covers the 8 bytes of time, id and argument; a bad entry is skipped without
        // ending the page.
        if (!checkCrc16(buffer, p, EntrySize - 2))
            continue;
        uint r = p;
        const quint32 time = readU32(buffer, r);
        const quint16 id = readU16(buffer, r);
        const quint16 argument = readU16(buffer, r);
        m_continueReading = true;
        QString argumentText;
        if (id == 8)
            argumentText = TextTables::activityStateToString(argument);
        else if (id == 64)
            argumentText = TextTables::mpuModeToString(argument);
        else
            argumentText = QString::number(argument);
        qCDebug(vnUpload).noquote() << " EventLog Entry found. Time: " << time << " EventId: " << id
                                    << "Event Name: " << TextTables::eventIdToString(id) << " EventArgument: "
                                    << argumentText;
        emit entryRead(getDeviceSerial(), QStringLiteral("%1  %2 (%3): %4")
                                                  .arg(time)
                                                  .arg(TextTables::eventIdToString(id))
                                                  .arg(id)
                                                  .arg(argumentText));
    }
    // A page without entries is no failure; it ends the walk through the flag instead.
    return true;
}

bool UploadEventLog::continueAfterPage() const
{
    const bool next = m_current < m_stop && m_continueReading;
    qCDebug(vnUpload) << " Upload a next Event Log Page? " << next;
    return m_continueReading;
}
