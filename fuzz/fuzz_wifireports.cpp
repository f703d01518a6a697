// Feeds arbitrary text as the output of the ping, ip and iwconfig programs; the readings must
// stay finite, non-negative where they must, and the interface name must come from the input.
#include "wifipingreporter.h"
#include "wifirssireporter.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const QString output = QString::fromLocal8Bit(reinterpret_cast<const char*>(data), int(size));
    for (double time : WiFiPingReporter::pingTimes(output)) {
        if (!(time >= 0))
            std::abort();
    }
    if (!(WiFiPingReporter::meanPingTime(output) >= 0))
        std::abort();
    if (!(WiFiRssiReporter::signalLevel(output) >= 0))
        std::abort();
    const QString name = WiFiRssiReporter::findInterfaceName(output);
    if (!name.isEmpty() && (!name.startsWith(QLatin1String("wl")) || !output.contains(name)))
        std::abort();
    return 0;
}
