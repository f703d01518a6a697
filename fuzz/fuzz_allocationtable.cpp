// Feeds arbitrary bytes to the measurement allocation table parser, with the page end given and
// with an end beyond the bytes received.
#include "messages/uploadmat.h"
#include "fuzzsetup.h"

VARNEL_FUZZ_QUIET_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so any read past the input is caught.
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    UploadMAT mat(0);
    mat.parseMatPage(input, 0, uint(input.size()));
    mat.parseMatPage(input, size > 0 ? 1 : 0, 2048);
    if (!mat.getTable().isEmpty() && mat.getTable().contains(0))
        __builtin_trap();
    return 0;
}
