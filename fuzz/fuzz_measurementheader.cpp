// Feeds arbitrary bytes to the measurement-header scan, as a received page and as live stream reads.
#include "messages/parseheader.h"
#include "fuzzsetup.h"

VARNEL_FUZZ_QUIET_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so any read past the input is caught.
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    ParseHeader header(0);
    header.scanForHeader(input);
    for (uint k = 0; k < 4 && k < uint(size); ++k)
        header.parseDynamicHeader(input, k);

    LiveStreamParseHeader live(0);
    const int half = input.size() / 2;
    live.tryToParseStream(input.left(half));
    live.tryToParseStream(input.mid(half));
    return 0;
}
