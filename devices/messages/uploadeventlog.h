#pragma once
// Reads the sensor's event log from (0,2,0) up to and including (0,3,0), page by page, until a
// page holds no valid entry. Each entry is logged and handed on as a line of text.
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

Q_SIGNALS:
    // One valid entry: its time, the event's name and its argument.
    void entryRead(qulonglong deviceSerial, const QString& entry);
    // The log was read up to its first page without an entry (or its last page).
    void logRead(qulonglong deviceSerial);

protected:
    void walkComplete() override;
    bool parsePage(const QByteArray& buffer, uint offset, uint end) override;
    bool continueAfterPage() const override;

    bool m_continueReading = false;
};
