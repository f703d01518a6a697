#pragma once
// CRC-16/ARC of the sensor protocol and the sample records (poly 0x8005 reflected, init 0), and
// CRC-16/XMODEM of the firmware packets (poly 0x1021, init 0, not reflected, no final XOR).
#include <QByteArray>
#include <cstddef>
#include <cstdint>

namespace Crc16 {
// Table-driven; the same results as the bitwise reference.
quint16 arc(const char* data, size_t length);
quint16 arc(const QByteArray& data);
// Checked range of a byte array: 0 when offset/length fall outside it.
quint16 arc(const QByteArray& data, int offset, int length);
// The bit-by-bit reference computation (kept for tests and the benchmark).
quint16 arcBitwise(const char* data, size_t length);

quint16 xmodem(const char* data, size_t length);
quint16 xmodem(const QByteArray& data);
}
