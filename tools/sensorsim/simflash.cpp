/*
 * Keeps page images in a hash keyed by page number and lays two growing logs over them: the
 * allocation table in block 1 and the event log in block 2 of lun 0. An entry is built big-endian,
 * followed by its crc() and put in place by writeBytes(). The next free slots live in counters
 * beside the pages and are not derived from page content, so eraseBlock() and eraseAll() reset
 * them together with the pages. closeRecording() completes the entry that openRecording() left
 * open.
 */
#include "simflash.h"

#include "crc16.h"

#include <QtEndian>

namespace {

QByteArray bigEndian64(quint64 value)
{
    QByteArray bytes(8, 0);
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, 0);
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray bigEndian16(quint16 value)
{
    QByteArray bytes(2, 0);
    qToBigEndian(value, bytes.data());
    return bytes;
}

}

// Page 257 is block 4, page 1 of lun 0 and packs to 0x401; page 262144 is the first of lun 1 and
// packs to 0x01000000.
quint32 SimFlash::packed(int pageNumber)
{
    const int page = pageNumber % PagesPerBlock;
    const int blocks = pageNumber / PagesPerBlock;
    return quint32(blocks / BlocksPerLun) << 24 | quint32(blocks % BlocksPerLun) << 8 | quint32(page);
}

int SimFlash::fromPacked(quint32 packed, bool* ok)
{
    const int lun = int(packed >> 24);
    const int block = int((packed >> 8) & 0xFFFF);
    const int page = int(packed & 0xFF);
    *ok = lun < Luns && block < BlocksPerLun && page < PagesPerBlock;
    return *ok ? pageNumber(lun, block, page) : -1;
}

int SimFlash::fromWire(const QByteArray& bytes, int offset)
{
    // Fewer than four bytes after the offset also give -1, so nothing is read past the end.
    if (offset < 0 || bytes.size() - offset < 4)
        return -1;
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData()) + offset;
    const int lun = b[0];
    const int block = b[1] << 8 | b[2];
    const int page = b[3];
    if (lun >= Luns || block >= BlocksPerLun || page >= PagesPerBlock)
        return -1;
    return pageNumber(lun, block, page);
}

quint16 SimFlash::crc(const QByteArray& bytes)
{
    const quint16 value = Crc16::arc(bytes);
    // The counter moves only while corruption is on; with 3, the 3rd, 6th and 9th values come out
    // wrong. Table entries and events draw on this same count.
    if (m_corruptEvery > 0 && ++m_crcCount % m_corruptEvery == 0)
        return quint16(value ^ 0x5A5A);
    return value;
}

QByteArray SimFlash::readPage(int pageNumber) const
{
    return m_pages.value(pageNumber, erasedPage());
}

void SimFlash::writePage(int pageNumber, const QByteArray& data)
{
    if (pageNumber < 0 || pageNumber >= TotalPages)
        return;
    // Longer data is cut and shorter data filled with 0xFF, so a stored page is exactly PageSize
    // long.
    QByteArray page = data.left(PageSize);
    if (page.size() < PageSize)
        page.append(QByteArray(PageSize - page.size(), char(0xFF)));
    m_pages.insert(pageNumber, page);
}

void SimFlash::writeBytes(int pageNumber, int offset, const QByteArray& bytes)
{
    if (pageNumber < 0 || pageNumber >= TotalPages || offset < 0 || offset + bytes.size() > PageSize)
        return;
    QByteArray page = readPage(pageNumber);
    page.replace(offset, bytes.size(), bytes);
    m_pages.insert(pageNumber, page);
}

void SimFlash::eraseBlock(int lun, int block)
{
    const int first = pageNumber(lun, block, 0);
    for (int p = first; p < first + PagesPerBlock; ++p)
        m_pages.remove(p);
    // The counters go back with the table's pages; with m_openEntry at -1 a later closeRecording()
    // does nothing instead of writing a stop into an erased entry.
    if (lun == 0 && block == 1) {
        m_nextEntry = 0;
        m_openEntry = -1;
    }
    if (lun == 0 && block == 2)
        m_nextEvent = 0;
}

void SimFlash::eraseAll()
{
    m_pages.clear();
    m_nextEntry = 0;
    m_openEntry = -1;
    m_nextEvent = 0;
}

bool SimFlash::openRecording(quint64 measurementId, int startPage)
{
    if (m_nextEntry >= PagesPerBlock * TableEntriesPerPage)
        return false;
    const int entry = m_nextEntry++;
    // Entries never cross a page: 102 fit, the last 8 bytes stay erased, and entry 102 starts the
    // block's second page.
    const int page = pageNumber(0, 1, 0) + entry / TableEntriesPerPage;
    const int offset = (entry % TableEntriesPerPage) * TableEntrySize;
    const QByteArray head = bigEndian64(measurementId) + bigEndian32(packed(startPage));
    writeBytes(page, offset, head + bigEndian16(crc(head)));
    m_openEntry = entry;
    return true;
}

void SimFlash::closeRecording(int stopPage)
{
    if (m_openEntry < 0)
        return;
    const int page = pageNumber(0, 1, 0) + m_openEntry / TableEntriesPerPage;
    // Skips the id (8 bytes), the start (4) and their CRC (2). The stop has its own CRC, so the
    // opening part stays as written.
    const int offset = (m_openEntry % TableEntriesPerPage) * TableEntrySize + 14;
    const QByteArray stop = bigEndian32(packed(stopPage));
    writeBytes(page, offset, stop + bigEndian16(crc(stop)));
    m_openEntry = -1;
}

void SimFlash::addEvent(quint32 time, quint16 id, quint16 argument)
{
    const int perPage = PageSize / EventEntrySize;
    // A full log, 64 pages of 204 entries, drops further events silently.
    if (m_nextEvent >= PagesPerBlock * perPage)
        return;
    const int entry = m_nextEvent++;
    const int page = pageNumber(0, 2, 0) + entry / perPage;
    const QByteArray body = bigEndian32(time) + bigEndian16(id) + bigEndian16(argument);
    writeBytes(page, (entry % perPage) * EventEntrySize, body + bigEndian16(crc(body)));
}
