/*
 * Computes a CRC-16 with polynomial 0x8005, least significant bit first and a starting value of 0,
 * in two independent ways. The arc functions take a byte at a time through a table built at
 * compile time, while arcBitwise feeds single bits and reads no table, so for the same bytes each
 * can check the other.
 */
#include "crc16.h"

#include <array>

namespace {
// Reflected polynomial of 0x8005.
constexpr quint16 kPolyReflected = 0xA001;

constexpr std::array<quint16, 256> makeTable()
{
    std::array<quint16, 256> table {};
    for (int i = 0; i < 256; ++i) {
        quint16 crc = quint16(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ kPolyReflected) : quint16(crc >> 1);
        // Entry i is the CRC of the single byte i: entry 0 stays 0 and entry 1 becomes 0xC0C1.
        table[size_t(i)] = crc;
    }
    return table;
}
constexpr std::array<quint16, 256> kTable = makeTable();
}

namespace Crc16 {

quint16 arc(const char* data, size_t length)
{
    if (!data)
        return 0;
    quint16 crc = 0;
    const auto* bytes = reinterpret_cast<const uchar*>(data);
    for (size_t i = 0; i < length; ++i)
        crc = quint16((crc >> 8) ^ kTable[(crc ^ bytes[i]) & 0xFF]);
    return crc;
}

quint16 arc(const QByteArray& data)
{
    return arc(data.constData(), size_t(data.size()));
}

quint16 arc(const QByteArray& data, int offset, int length)
{
    // Comparing with size - offset avoids an overflow in offset + length. With 10 bytes and offset
    // 4, a length of 7 exceeds 6 and gives 0, the same value as an empty range.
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

}
