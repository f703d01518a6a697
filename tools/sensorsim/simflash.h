#pragma once
// The simulated sensor's flash: 2 luns x 4096 blocks x 64 pages of 2048 bytes, kept sparse (a page
// never written reads as erased, all 0xFF), with the measurement allocation table at (0,1,0) and
// the event log at (0,2,0).
#include <QByteArray>
#include <QHash>
#include <functional>

class SimFlash
{
public:
    static constexpr int PageSize = 2048;
    static constexpr int PagesPerBlock = 64;
    static constexpr int BlocksPerLun = 4096;
    static constexpr int Luns = 2;
    static constexpr int TotalPages = Luns * BlocksPerLun * PagesPerBlock;
    static constexpr int TableEntrySize = 20;
    static constexpr int TableEntriesPerPage = PageSize / TableEntrySize;
    static constexpr int EventEntrySize = 10;
    // First page of the recordings: block 4 of lun 0.
    static constexpr int FirstDataPage = 4 * PagesPerBlock;
    // Lowest page a recording may be put at on purpose: blocks 0 to 2 hold the table and the event log.
    static constexpr int FirstFreePage = 3 * PagesPerBlock;

    // Page number of (lun, block, page) and its packed form lun << 24 | block << 8 | page.
    static int pageNumber(int lun, int block, int page) { return (lun * BlocksPerLun + block) * PagesPerBlock + page; }
    static quint32 packed(int pageNumber);
    static int fromPacked(quint32 packed, bool* ok);
    // The wire form of an address: lun, block high, block low, page; -1 when out of range.
    static int fromWire(const QByteArray& bytes, int offset);

    // CRC-16 of the sensor (CRC-16/ARC); every `corruptEvery`-th value is made wrong on purpose.
    void setCorruptCrcEvery(int n) { m_corruptEvery = n; m_crcCount = 0; }
    quint16 crc(const QByteArray& bytes);

    QByteArray readPage(int pageNumber) const;
    void writePage(int pageNumber, const QByteArray& data);
    // Writes bytes into a page at an offset (the rest of the page keeps its content).
    void writeBytes(int pageNumber, int offset, const QByteArray& bytes);
    void eraseBlock(int lun, int block);
    void eraseAll();
    int writtenPages() const { return m_pages.size(); }

    // Allocation table: opens an entry (id, start; stop left erased) and closes it later. False
    // when the table block is full.
    bool openRecording(quint64 measurementId, int startPage);
    void closeRecording(int stopPage);
    bool recordingOpen() const { return m_openEntry >= 0; }
    void addEvent(quint32 time, quint16 id, quint16 argument);

private:
    static QByteArray erasedPage() { return QByteArray(PageSize, char(0xFF)); }

    QHash<int, QByteArray> m_pages;
    int m_nextEntry = 0;
    int m_openEntry = -1;
    int m_nextEvent = 0;
    int m_corruptEvery = 0;
    int m_crcCount = 0;
};
