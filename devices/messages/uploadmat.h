#pragma once
// Reads the measurement allocation table from (0,1,0) up to and including (0,2,0), page by page,
// until a page holds no valid entry; announces the table of measurement id -> (start, stop).
#include "messages/flashpagewalk.h"

#include <QMap>
#include <QMutex>
#include <QPair>

class UploadMAT : public FlashPageWalk
{
    Q_OBJECT
public:
    using Table = QMap<quint64, QPair<quint32, quint32>>;
    static constexpr uint EntrySize = 20;

    explicit UploadMAT(quint64 deviceSerial);

    void initDefaults() override;
    void reset() override;
    void DisposalHook() override;
    Table getTable() const;
    // Where the recording listed after this measurement's start begins; an invalid address when none
    // does (or the id is not in the table).
    static FlashAddress nextRecordingStart(const Table& table, quint64 measurementId);

    // Reads the table entries of one page into the table; sets `continueReading` when the page
    // held at least one valid entry.
    virtual bool parseMatPage(const QByteArray& buffer, uint offset, uint end);

signals:
    void deviceMATcomplete(qulonglong deviceSerial, QMap<quint64, QPair<quint32, quint32>> table);

protected:
    bool parsePage(const QByteArray& buffer, uint offset, uint end) override;
    bool continueAfterPage() const override { return m_continueReading; }
    void walkComplete() override;

    bool m_continueReading = false;
    Table m_table;
    mutable QMutex m_parserLock;
};
