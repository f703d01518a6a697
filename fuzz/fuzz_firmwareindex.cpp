// Arbitrary bytes as the firmware server's index: an accepted image name is always the one built
// from its stamp and the edition's code, a plain file name inside the firmware folder.
#include "firmwareindex.h"
#include "fuzzsetup.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

VARNEL_FUZZ_QUIET_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray index = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
    for (const char* code : { "L1MB", "K1MB" }) {
        quint64 stamp = 1;
        const QString name = FirmwareIndex::imageOf(index, QLatin1String(code), &stamp);
        if (name.isEmpty()) {
            if (stamp != 0)
                std::abort();
            continue;
        }
        if (stamp == 0 || stamp > 999999999999ULL || name != FirmwareIndex::imageFileName(stamp, QLatin1String(code))
            || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1String("..")))
            std::abort();
    }
    return 0;
}
