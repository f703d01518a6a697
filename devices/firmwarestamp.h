#pragma once
// The build stamp that heads a sensor's firmware text: its first Length characters read as a
// decimal number. Every comparison of firmware ages goes through it.
#include <QString>

namespace FirmwareStamp {

constexpr int Length = 12;

// The stamp of the firmware text; 0 (and *ok false) when its head is no decimal number.
quint64 of(const QString& firmware, bool* ok = nullptr);

}
