#pragma once
// Asks a sensor's bootloader on a serial port for the sensor's serial: "s", answered with 1 to 8
// bytes, big-endian. The wait is bounded in time and bytes, so a babbling port cannot hold the caller.
#include <QByteArray>
#include <QString>

namespace BootloaderSerial {

// What arrives within this time after opening is stale and dropped before asking.
constexpr int SettleMs = 200;
// The answer is what arrives until this long after "s", or this many bytes, whichever comes first:
// a slow bootloader's answer in pieces is read whole, a babbling one is cut off.
constexpr int AnswerWindowMs = 500;
constexpr int MaxAnswerBytes = 16;
constexpr int MaxSerialBytes = 8;

// The serial an answer gives; false for an empty answer or one longer than 8 bytes.
bool fromAnswer(const QByteArray& answer, quint64* serial);
// Opens the port, asks, closes it; false (logged) when there is no serial. Blocks the caller for at
// most about SettleMs + AnswerWindowMs.
bool query(const QString& portName, quint64* serial);

}
