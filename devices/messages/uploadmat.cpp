/*
 * Reads the sensor's table of recordings by walking flash pages from (0,1,0) towards (0,2,0).
 * parseMatPage() adds the usable entries to m_table, as start and stop address by measurement id,
 * and walkComplete() emits a copy of the result. The table builds up over the pages until reset()
 * empties it, and m_parserLock guards it while it is filled, cleared or copied.
 */
#include "uploadmat.h"

#include "helper.h"
#include "logcategories.h"

#include <QMutexLocker>

UploadMAT::UploadMAT(quint64 deviceSerial)
    : FlashPageWalk(deviceSerial, FlashAddress(0, 1, 0), FlashAddress(0, 2, 0))
{
    setRetryTime(10000);
}

void UploadMAT::initDefaults()
{
    FlashPageWalk::initDefaults();
    setRetryTime(10000);
}

void UploadMAT::reset()
{
    m_continueReading = false;
    FlashPageWalk::reset();
    QMutexLocker lock(&m_parserLock);
    m_table.clear();
}

UploadMAT::Table UploadMAT::getTable() const
{
    QMutexLocker lock(&m_parserLock);
    return m_table;
}

// Finds the smallest start address above the recording's own, whatever the order of the table.
// With starts 100, 300 and 200, the recording at 100 gets 200. An unknown id, or the recording
// that starts last, gets the address made from page number -1.
FlashAddress UploadMAT::nextRecordingStart(const Table& table, quint64 measurementId)
{
    const auto own = table.constFind(measurementId);
    if (own == table.constEnd())
        return FlashAddress::fromPageNumber(-1);
    // Zero can stand for "none yet" because parseMatPage() does not store entries that start at 0.
    quint32 next = 0;
    for (const QPair<quint32, quint32>& entry : table) {
        if (entry.first > own->first && (next == 0 || entry.first < next))
            next = entry.first;
    }
    return next == 0 ? FlashAddress::fromPageNumber(-1) : FlashAddress(next);
}

bool UploadMAT::parsePage(const QByteArray& buffer, uint offset, uint end)
{
    return parseMatPage(buffer, offset, end);
}

bool UploadMAT::parseMatPage(const QByteArray& buffer, uint offset, uint end)
{
    qCDebug(vnUpload) << " Trying to lock Parser Lock.";
    QMutexLocker lock(&m_parserLock);
    qCDebug(vnUpload) << "start parsing mat";
    m_continueReading = false;
    const QString serial = Helper::toHex(m_deviceSerial);
    end = qMin(end, uint(buffer.size()));
    // Only whole entries are read; the bytes after the last one are left.
    for (uint p = offset; p < end && end - p >= EntrySize; p += EntrySize) {
        uint r = p;
        const quint64 id = readU64(buffer, r);
        const quint32 start = readU32(buffer, r);
        const bool headOk = checkCrc16(buffer, p, 12);
        r += 2;
        const quint32 stop = readU32(buffer, r);
        // The stop address has its own checksum, apart from the one over id and start (12 bytes).
        // An entry can thus have a valid head and no valid stop.
        const bool stopOk = checkCrc16(buffer, p + 14, 4);
        if (!headOk || start == 0 || id == 0)
            continue;
        const uint index = (p - offset) / EntrySize;
        if (!stopOk) {
            // Started and never closed: the recording runs to the end of flash.
            m_table.insert(id, qMakePair(start, FlashAddress::last().toUInt()));
            qCDebug(vnUpload).noquote() << "Found started Measurement for device " + serial << " at: "
                                        << FlashAddress(start).toString() << " index " << index << " on page "
                                        << m_current.getPage();
            // A stop that passes its checksum but is 0 takes neither branch: it is not stored and
            // does not set this flag.
            m_continueReading = true;
        } else if (stop != 0) {
            m_table.insert(id, qMakePair(start, stop));
            qCDebug(vnUpload).noquote() << "Found complete Measurement for device " + serial << " from : "
                                        << FlashAddress(start).toString() << " to " << FlashAddress(stop).toString()
                                        << " index " << index << " on page " << m_current.getPage();
            m_continueReading = true;
        }
    }
    qCDebug(vnUpload).noquote() << "Mat for device " + serial << " number of entries: " << m_table.size()
                                << " Mat Address: " << m_current.toString();
    if (m_table.isEmpty())
        qCDebug(vnUpload) << " empty mat?";
    lock.unlock();
    qCDebug(vnUpload) << " unnlocked Parser Lock.";
    return true;
}

void UploadMAT::walkComplete()
{
    // getTable() takes the lock itself and returns by value, so receivers get a table that later
    // parsing does not change.
    emit deviceMATcomplete(m_deviceSerial, getTable());
}

void UploadMAT::DisposalHook()
{
    stopRetryTimer();
    qCDebug(vnUpload) << " UPLOAD MAT DISPISAL. DONE? " << m_finished;
}
