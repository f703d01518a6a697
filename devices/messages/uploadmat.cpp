#include "uploadmat.h"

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

bool UploadMAT::parsePage(const QByteArray& buffer, uint offset, uint end)
{
    return parseMatPage(buffer, offset, end);
}

bool UploadMAT::parseMatPage(const QByteArray&, uint, uint)
{
    // Placeholder until the entries are decoded: no page counts as holding an entry.
    QMutexLocker lock(&m_parserLock);
    m_continueReading = false;
    return true;
}

void UploadMAT::walkComplete()
{
    emit deviceMATcomplete(m_deviceSerial, getTable());
}

void UploadMAT::DisposalHook()
{
    stopRetryTimer();
    qCDebug(vnUpload) << " UPLOAD MAT DISPISAL. DONE? " << m_finished;
}
