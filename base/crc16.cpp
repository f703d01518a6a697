#include "crc16.h"

#include <array>

namespace {
// Reflected polynomial of 0x8005.
constexpr quint16 kPolyReflected = 0xA001;

// Eight tables for slicing by eight: kTables[0] is the byte table; kTables[k][i] is the register
// after byte i was followed by k zero bytes.
using Tables = std::array<std::array<quint16, 256>, 8>;

constexpr Tables makeTables()
{
    Tables tables {};
    for (int i = 0; i < 256; ++i) {
        quint16 crc = quint16(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ kPolyReflected) : quint16(crc >> 1);
        tables[0][size_t(i)] = crc;
    }
    for (size_t k = 1; k < tables.size(); ++k) {
        for (size_t i = 0; i < 256; ++i) {
            const quint16 previous = tables[k - 1][i];
            tables[k][i] = quint16((previous >> 8) ^ tables[0][previous & 0xFF]);
        }
    }
    return tables;
}
constexpr Tables kTables = makeTables();

using Table = std::array<quint16, 256>;

// Byte table of the polynomial 0x1021, most significant bit first.
constexpr Table makeXmodemTable()
{
    Table table {};
    for (int i = 0; i < 256; ++i) {
        quint16 crc = quint16(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
        table[size_t(i)] = crc;
    }
    return table;
}
constexpr Table kXmodemTable = makeXmodemTable();
}

namespace Crc16 {

quint16 arc(const char* data, size_t length)
{
    if (!data)
        return 0;
    quint16 crc = 0;
    const auto* bytes = reinterpret_cast<const uchar*>(data);
    size_t i = 0;
    // Eight bytes per step: the register covers the first two, the others only need their table.
    for (; i + 8 <= length; i += 8) {
        const quint16 head = quint16(crc ^ (bytes[i] | (bytes[i + 1] << 8)));
        crc = quint16(kTables[7][head & 0xFF] ^ kTables[6][head >> 8] ^ kTables[5][bytes[i + 2]]
                      ^ kTables[4][bytes[i + 3]] ^ kTables[3][bytes[i + 4]] ^ kTables[2][bytes[i + 5]]
                      ^ kTables[1][bytes[i + 6]] ^ kTables[0][bytes[i + 7]]);
    }
    for (; i < length; ++i)
        crc = quint16((crc >> 8) ^ kTables[0][(crc ^ bytes[i]) & 0xFF]);
    return crc;
}

quint16 arc(const QByteArray& data)
{
    return arc(data.constData(), size_t(data.size()));
}

quint16 arc(const QByteArray& data, int offset, int length)
{
    if (offset < 0 || length < 0 || offset > data.size() || length > data.size() - offset)
        return 0;
    return arc(data.constData() + offset, size_t(length));
}

quint16 arcBitwise(const char* data, size_t length)
{
    if (!data)
        return 0;
    // Shift each input bit (LSB first) in at the bottom of a 16-bit register, then push 16 zero
    // bits through and mirror the register.
    quint32 reg = 0;
    auto shiftIn = [&reg](int bit) {
        const bool top = reg & 0x8000;
        reg = ((reg << 1) | quint32(bit)) & 0xFFFF;
        if (top)
            reg ^= 0x8005;
    };
    for (size_t i = 0; i < length; ++i) {
        const uchar b = uchar(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            shiftIn((b >> bit) & 1);
    }
    for (int i = 0; i < 16; ++i)
        shiftIn(0);
    quint16 mirrored = 0;
    for (int i = 0; i < 16; ++i)
        if (reg & (1u << i))
            mirrored |= quint16(1u << (15 - i));
    return mirrored;
}

quint16 xmodem(const char* data, size_t length)
{
    if (!data)
        return 0;
    quint16 crc = 0;
    const auto* bytes = reinterpret_cast<const uchar*>(data);
    for (size_t i = 0; i < length; ++i)
        crc = quint16((crc << 8) ^ kXmodemTable[((crc >> 8) ^ bytes[i]) & 0xFF]);
    return crc;
}

quint16 xmodem(const QByteArray& data)
{
    return xmodem(data.constData(), size_t(data.size()));
}

}
