#pragma once
// Asks a sensor's bootloader on a serial port for the sensor's serial: "s", answered with 1 to 8
// bytes, big-endian. The wait is bounded in time and bytes, so a babbling port cannot hold the caller.
#include <QByteArray>
#include <QString>

namespace BootloaderSerial {

// What arrives within this time after opening is stale and dropped before asking.
constexpr int SettleMs = 200;
// No first byte within this time after "s": no serial.
constexpr int FirstByteMs = 200;
// Each further wait that brings data; the answer ends at the first that brings none.
constexpr int NextByteMs = 10;
// The answer ends this long after "s", or at this many bytes, whichever comes first.
constexpr int AnswerWindowMs = 500;
constexpr int MaxAnswerBytes = 16;
constexpr int MaxSerialBytes = 8;

// The serial an answer gives; false for an empty answer or one longer than 8 bytes.
bool fromAnswer(const QByteArray& answer, quint64* serial);
// Opens the port, asks, closes it; false (logged) when there is no serial. Blocks the caller for at
// most SettleMs + AnswerWindowMs.
bool query(const QString& portName, quint64* serial);

}
