// Feeds arbitrary bytes to the reader of the stored Bluetooth interface record: a record is either
// read whole or refused, never crashes and never allocates beyond the input's size.
#include "interfaceitem.h"
#include "streamcheck.h"
#include "fuzzsetup.h"

#include <QBuffer>
#include <QDataStream>

#include <cstddef>
#include <cstdint>

VARNEL_FUZZ_QUIET_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    QByteArray input(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    const bool inPlace = data[0] & 1;
    QBuffer buffer(&input);
    buffer.open(QIODevice::ReadOnly);
    QDataStream stream(&buffer);
    StreamCheck::prepare(stream);
    InterfaceItem prototype(0, QString(), nullptr);
    Storable* loaded = nullptr;
    const bool ok = prototype.readFromStream(stream, inPlace, &loaded);
    if (ok != (loaded != nullptr))
        __builtin_trap();
    if (loaded && loaded != &prototype)
        delete loaded;
    return 0;
}
