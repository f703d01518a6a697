#pragma once
// Field texts of the export files, appended to a UTF-8 buffer: fixed-point numbers, zero-padded
// numbers and quoted texts.
#include <QByteArray>
#include <QString>

namespace CsvFields {

// value with `decimals` digits after the point, byte for byte as QString::number(value, 'f',
// decimals) writes it: halfway cases round away from zero, -0.0 is written without its sign.
void appendFixed(QByteArray& out, double value, int decimals);
// The same, right-aligned in `width` characters and padded with "0"; a sign stands before the zeros.
void appendFixedPadded(QByteArray& out, double value, int decimals, int width);
// A whole number, plain or zero-padded to `width` characters (sign before the zeros).
void appendInteger(QByteArray& out, qint64 value);
void appendIntegerPadded(QByteArray& out, qint64 value, int width);
// The text between double quotes, every quote inside doubled.
void appendQuoted(QByteArray& out, const QString& text);

} // namespace CsvFields
