#pragma once
// Reads the 64-bit serials and ids that the screens hand over as hexadecimal text: a QML number is
// exact only up to 2^53, so these never travel as numbers.
#include <QString>
#include <QtGlobal>

// True, with the value, for 1 to 16 hexadecimal digits and nothing else. Anything else is refused:
// logged, and told to the screens as an error naming what was expected (`what`, such as "sensor serial").
bool readHexId(const QString& text, const QString& what, quint64* value);
