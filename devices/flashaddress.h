#pragma once
// A position in a sensor's flash: logical unit, block and page (2 x 4096 x 64 pages of 2048 bytes).
#include <QMetaType>
#include <QString>

class FlashAddress
{
public:
    static constexpr quint8 LunCount = 2;
    static constexpr quint16 BlockCount = 4096;
    static constexpr quint8 PageCount = 64;
    static constexpr int PageSize = 2048;
    static constexpr int TotalPages = LunCount * BlockCount * PageCount;

    FlashAddress() = default;
    FlashAddress(uchar lun, ushort block, uchar page);
    explicit FlashAddress(quint32 packed);

    // The page at a position counted from (0, 0, 0); invalid outside the flash.
    static FlashAddress fromPageNumber(int pageNumber);
    // The last page of the flash: (1, 4095, 63).
    static FlashAddress last() { return FlashAddress(LunCount - 1, BlockCount - 1, PageCount - 1); }

    quint8 getLun() const { return m_lun; }
    quint16 getBlock() const { return m_block; }
    quint8 getPage() const { return m_page; }
    bool isValid() const { return m_valid; }

    // lun << 24 | block << 8 | page; addresses compare by this form.
    quint32 toUInt() const { return quint32(m_lun) << 24 | quint32(m_block) << 8 | m_page; }
    // Position of the page counted from (0, 0, 0), and of its block counted from lun 0 block 0.
    int pageNumber() const { return (m_lun * BlockCount + m_block) * PageCount + m_page; }
    int blockNumber() const { return m_lun * BlockCount + m_block; }

    void nextPage();
    void advancePages(int n);
    void nextBlock();
    // Pages from the lower to the higher of the two addresses, never negative.
    int pagesBetween(const FlashAddress& other) const;
    QString toString() const;

    bool operator==(const FlashAddress& o) const { return toUInt() == o.toUInt(); }
    bool operator!=(const FlashAddress& o) const { return toUInt() != o.toUInt(); }
    bool operator<(const FlashAddress& o) const { return toUInt() < o.toUInt(); }
    bool operator<=(const FlashAddress& o) const { return toUInt() <= o.toUInt(); }

private:
    void assign(uint lun, uint block, uint page);

    quint8 m_lun = 0;
    quint16 m_block = 0;
    quint8 m_page = 0;
    bool m_valid = true;
};

Q_DECLARE_METATYPE(FlashAddress)
