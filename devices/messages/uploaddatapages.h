#pragma once
// Downloads the recorded sample pages of one measurement, at most 40 pages a request
// ("<GetFlashPages>"), the sensor answering each page in its own frame numbered from the request's
// sequence number. The range is inclusive: the page at the stop address is the last one read. A
// recording left open (stop at the last flash address) ends at its first page without a valid
// sample; nothing behind that page is stored.
#include "messages/parsedatastream.h"

class UploadDataPages : public ParseDataStream
{
    Q_OBJECT
public:
    static constexpr int MaxPagesPerRequest = 40;
    static constexpr quint32 UploadRetryTime = 120000;

    UploadDataPages(quint64 deviceSerial, quint64 measurementId);
    UploadDataPages(quint64 deviceSerial, quint64 measurementId, const FlashAddress& start,
                    const FlashAddress& stop);

    void setStartAddress(const FlashAddress& start);
    void setStopAddress(const FlashAddress& stop);
    // Where the recording after this one starts (from the allocation table): the upload never reads
    // that page or any behind it. An invalid address or one outside the range changes nothing.
    void setNextRecordingStart(const FlashAddress& next);
    FlashAddress getStopAddress() const { return m_stop; }
    FlashAddress getCurrentAddress() const { return m_current; }
    FlashAddress getCurrentStopAddress() const { return m_currentStop; }
    uint getPagesRequested() const { return m_pagesRequested; }
    uint getPagesReceived() const { return m_pagesReceived; }
    uint getPagesTotal() const { return m_pagesTotal; }
    // Pages whose payload was rejected (each asked for again).
    uint getPagesRejected() const { return m_pagesRejected; }
    // Records that failed their CRC on a page read twice, and were dropped.
    uint getDroppedRecords() const { return m_droppedRecords; }

    void initDefaults() override;
    void BeforeComposeHook() override;
    bool parseAnswerPayload(const QByteArray& buffer, uint offset, uint end) override;
    bool hasMoreParts() const override { return m_pagesReceived < m_pagesRequested; }
    uint getNumberOfParts() const override;
    uint getRemainingParts() const override;
    void finish() override;
    void parseFailed() override;
    void DisposalHook() override;

signals:
    void uploadAborted(qulonglong deviceSerial, qulonglong measurementID);
    void uploadDone(qulonglong deviceSerial, qulonglong measurementID);
    void uploadPageDone(qulonglong deviceSerial, qulonglong measurementID, uint Address, float progress);

private:
    float progressOf(const FlashAddress& page) const;

    FlashAddress m_start;
    FlashAddress m_stop;
    FlashAddress m_current;
    FlashAddress m_currentStop;
    uint m_pagesRequested = 0;
    uint m_pagesReceived = 0;
    uint m_pagesTotal = 0;
    uint m_pagesRejected = 0;
    // Read to the end of flash (a recording left open) and ended at a page without samples.
    bool m_open = false;
    bool m_openEnded = false;
    bool m_rangeDone = false;
    // A page with damaged records is asked for again once, with the pages behind it (they are not
    // stored before it, so that samples stay in order); the second reading is stored as it is.
    FlashAddress m_askedAgain;
    bool m_skipRest = false;
    uint m_droppedRecords = 0;
};
