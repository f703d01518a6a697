#pragma once
// Reads one big-endian sample value of a given data width from a received buffer and scales it.
#include <QByteArray>

// Reads a value of `width` bytes (1, 2, 3, 4, 5 or 8) at `offset` and returns it multiplied by `scale`.
// Width 3 is sign-extended on signed tracks; width 5 is always read unsigned; any other width gives
// 0 and reads nothing. When the buffer holds
// fewer than offset + width bytes the result is 0, `offset` stays and `*ok` (if given) is false;
// otherwise `offset` moves past the value and `*ok` is true.
double readScaledValue(int width, bool isSigned, double scale, const QByteArray& buffer,
                       quint64& offset, bool* ok = nullptr);

// Whether readScaledValue can decode values of this byte width.
bool isReadableWidth(int width);
