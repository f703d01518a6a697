#pragma once
// Reads the sensor's event log from (0,2,0) up to and including (0,3,0), page by page, until a
// page holds no valid entry. The entries are only logged.
#include "messages/flashpagewalk.h"

class UploadEventLog : public FlashPageWalk
{
    Q_OBJECT
public:
    static constexpr uint EntrySize = 10;

    explicit UploadEventLog(quint64 deviceSerial);

    void reset() override;
    void DisposalHook() override;

    // Logs the entries of one page; sets `continueReading` when it held at least one valid entry.
    virtual bool parseEventLogPage(const QByteArray& buffer, uint offset, uint end);

protected:
    bool parsePage(const QByteArray& buffer, uint offset, uint end) override;
    bool continueAfterPage() const override;

    bool m_continueReading = false;
};
