// Feeds arbitrary bytes to the reader of calibration records: a short record is refused without
// an object, anything longer is read as its first 216 bytes, and a record read is written again and
// must read back with the same ids and the same 24 values bit for bit.
#include "calibrationdatamatrix.h"
#include "fuzzsetup.h"
#include "streamcheck.h"

#include <QDataStream>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

constexpr int kRecordBytes = 216;

std::unique_ptr<CalibrationDataMatrix> readRecord(const QByteArray& bytes)
{
    QDataStream stream(bytes);
    StreamCheck::prepare(stream);
    CalibrationDataMatrix reader;
    Storable* loaded = nullptr;
    if (!reader.readFromStream(stream, false, &loaded)) {
        if (loaded)
            __builtin_trap();
        return nullptr;
    }
    auto* record = qobject_cast<CalibrationDataMatrix*>(loaded);
    if (!record || record == &reader)
        __builtin_trap();
    return std::unique_ptr<CalibrationDataMatrix>(record);
}

bool same(const CalibrationDataMatrix& a, const CalibrationDataMatrix& b)
{
    return a.measurementId() == b.measurementId() && a.deviceSerial() == b.deviceSerial()
            && std::memcmp(a.values().data(), b.values().data(), sizeof(double) * a.values().size()) == 0;
}

}

VARNEL_FUZZ_QUIET_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const std::unique_ptr<CalibrationDataMatrix> record = readRecord(bytes);
    if (bool(record) != (bytes.size() >= kRecordBytes))
        __builtin_trap();
    if (!record)
        return 0;
    QByteArray written;
    {
        QDataStream stream(&written, QIODevice::WriteOnly);
        StreamCheck::prepare(stream);
        record->writeToStream(stream);
    }
    // Only the version field may differ from what was read.
    if (written.size() != kRecordBytes || written.mid(8) != bytes.mid(8, kRecordBytes - 8))
        __builtin_trap();
    const std::unique_ptr<CalibrationDataMatrix> again = readRecord(written);
    if (!again || !same(*again, *record))
        __builtin_trap();
    return 0;
}
