// Feeds arbitrary bytes to the readers of the stored sensor and heart-rate belt records: a record
// is either read whole or refused, never crashes and never allocates beyond the input's size.
#include "helper.h"
#include "hrbeltdevice.h"
#include "movisordevice.h"
#include "streamcheck.h"
#include "fuzzsetup.h"

#include <QBuffer>
#include <QDataStream>

#include <cstddef>
#include <cstdint>

namespace {

template <typename Record>
void readOne(const QByteArray& bytes, bool inPlace)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QDataStream stream(&buffer);
    StreamCheck::prepare(stream);
    Record prototype;
    Storable* loaded = nullptr;
    const bool ok = prototype.readFromStream(stream, inPlace, &loaded);
    if (ok != (loaded != nullptr))
        __builtin_trap();
    // A sensor read publishes its serial to the parsers' map: keep the map from growing per input.
    if (auto* device = qobject_cast<MovisorDevice*>(loaded))
        Helper::removeDeviceInfo(device->getDeviceSerial());
    if (loaded && loaded != &prototype)
        delete loaded;
}

}

VARNEL_FUZZ_QUIET_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    const bool inPlace = data[0] & 1;
    if (data[0] & 2)
        readOne<HrBeltDevice>(input, inPlace);
    else
        readOne<MovisorDevice>(input, inPlace);
    return 0;
}
