// Arbitrary bytes as an item's metadata file from the cloud store: never a crash, and what does not
// parse as a JSON object reads as id, change time and state 0.
#include "cloudsyncmeta.h"
#include "fuzzsetup.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

VARNEL_FUZZ_QUIET_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    QString error;
    const CloudSyncMeta meta = CloudSyncMeta::parse(bytes, &error);
    if (!meta.parsed && (meta.id != 0 || meta.changeSeconds != 0 || meta.state != 0 || error.isEmpty()))
        std::abort();
    return 0;
}
