// Feeds arbitrary bytes to the beacon datagram parser; whatever it accepts must encode back to
// exactly the same bytes.
#include "beacondatagram.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > size_t(BeaconDatagram::kMaxSize) + 16)
        return 0;
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    BeaconDatagram record;
    if (BeaconDatagram::parse(input, &record) && record.encode() != input)
        std::abort();
    return 0;
}
