#include "uploadheader.h"

#include "logcategories.h"

UploadHeader::UploadHeader(quint64 deviceSerial, const FlashAddress& page, quint64 measurementId)
    : ParseHeader(deviceSerial)
    , m_page(page)
    , m_measurementId(measurementId)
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
    emit uploadAborted(m_deviceSerial, m_measurementId);
    return false;
}

void UploadHeader::DisposalHook()
{
    qCDebug(vnUpload) << " Upload Header Disposal Hook";
    stopRetryTimer();
    deleteLater();
}
