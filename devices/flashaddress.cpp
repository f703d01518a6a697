/*
 * Builds checked flash positions from parts, a packed number or a page count, and steps them
 * forward. The range check sits in assign() alone, while the stepping methods carry into the next
 * unit and wrap past the end to lun 0.
 */
#include "flashaddress.h"

#include "logcategories.h"

FlashAddress::FlashAddress(uchar lun, ushort block, uchar page)
{
    assign(lun, block, page);
}

FlashAddress::FlashAddress(quint32 packed)
{
    // For example 0x01000203 unpacks to lun 1, block 2, page 3.
    assign(packed >> 24, (packed >> 8) & 0xFFFF, packed & 0xFF);
}

FlashAddress FlashAddress::fromPageNumber(int pageNumber)
{
    FlashAddress address;
    // LunCount is itself out of range, so assign() marks the result invalid. Within range, page
    // 300000 becomes lun 1, block 591, page 32.
    if (pageNumber < 0 || pageNumber >= TotalPages)
        address.assign(LunCount, 0, 0);
    else
        address.assign(uint(pageNumber / (BlockCount * PageCount)), uint(pageNumber / PageCount % BlockCount),
                       uint(pageNumber % PageCount));
    return address;
}

void FlashAddress::assign(uint lun, uint block, uint page)
{
    m_valid = lun < LunCount && block < BlockCount && page < PageCount;
    if (!m_valid) {
        qCDebug(vnData) << "Tried to initalize FlashAddress from invalid address (lun,block,page): "
                        << lun << "," << block << "," << page;
        // An invalid address compares equal to the first page; only isValid() tells them apart.
        m_lun = 0;
        m_block = 0;
        m_page = 0;
        return;
    }
    m_lun = quint8(lun);
    m_block = quint16(block);
    m_page = quint8(page);
}

void FlashAddress::nextPage()
{
    if (++m_page < PageCount)
        return;
    m_page = 0;
    if (++m_block < BlockCount)
        return;
    m_block = 0;
    if (++m_lun < LunCount)
        return;
    m_lun = 0;
    qCDebug(vnData) << "Flash address overflow.";
}

void FlashAddress::advancePages(int n)
{
    for (int i = 0; i < n; ++i)
        nextPage();
}

void FlashAddress::nextBlock()
{
    // The page is kept: (0, 4095, 5) steps to (1, 0, 5).
    if (m_block < BlockCount - 1) {
        ++m_block;
        return;
    }
    m_block = 0;
    if (m_lun == 0) {
        m_lun = 1;
        return;
    }
    m_lun = 0;
    qCDebug(vnData) << "Flash address overflow.";
}

int FlashAddress::pagesBetween(const FlashAddress& other) const
{
    const int a = pageNumber();
    const int b = other.pageNumber();
    return a > b ? a - b : b - a;
}

QString FlashAddress::toString() const
{
    return QStringLiteral("Lun:%1 Block: %2 Page: %3").arg(m_lun).arg(m_block).arg(m_page);
}
