#pragma once
// Reads the firmware server's index: its last non-empty line names the image to install, which is
// accepted only as "MovisorFirmware_" + 12-digit build stamp + the edition's code + ".bin", so that
// no name from the server can reach outside the firmware folder.
#include "firmwarestamp.h"

#include <QByteArray>
#include <QString>

namespace FirmwareIndex {

// Larger indexes are refused unread.
constexpr int MaxBytes = 64 * 1024;
// Larger images are refused while they come.
constexpr qint64 MaxImageBytes = 64LL * 1024 * 1024;
constexpr int StampLength = FirmwareStamp::Length;
QString filePrefix();
QString indexName();

// "MovisorFirmware_" + the stamp in 12 digits + code + ".bin".
QString imageFileName(quint64 stamp, const QString& code);
// The stamp of an image name built as above for the code, or 0 for any other name.
quint64 stampOfImageName(const QString& name, const QString& code);
// The image name the index names for the code, with its stamp; "" (and why in *reason) when the
// index is empty, too long, not text, or its last line is no such name.
QString imageOf(const QByteArray& index, const QString& code, quint64* stamp, QString* reason = nullptr);

}
