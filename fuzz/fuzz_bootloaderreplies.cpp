// Arbitrary bytes from a bootloader's port fed to the transfer's token reader, with the set of
// awaited tokens following the dialogue: the buffer stays bounded and only awaited tokens come out.
#include "bootloaderreplies.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
// The token each phase awaits next, in the order of a transfer; packets repeat the Ack state.
constexpr int kPhases[] = {
    BootloaderReplies::Ready,
    BootloaderReplies::SendFirst,
    BootloaderReplies::Ack | BootloaderReplies::Nak,
    BootloaderReplies::Idle,
    BootloaderReplies::Reset,
};
constexpr int kPhaseCount = int(sizeof(kPhases) / sizeof(kPhases[0]));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte says after how many acknowledgements the last packet is reached.
    const int packets = data[0] % 8;
    BootloaderReplies replies;
    int phase = 0;
    int acks = 0;
    for (size_t i = 1; i < size && phase < kPhaseCount; ++i) {
        const int accepted = kPhases[phase];
        const BootloaderReplies::Token token = replies.push(char(data[i]), accepted);
        if (replies.buffered() > BootloaderReplies::MaxTokenLength || (token && !(token & accepted)))
            std::abort();
        if (token == BootloaderReplies::NoToken || token == BootloaderReplies::Nak)
            continue;
        if (token == BootloaderReplies::Ack && ++acks <= packets)
            continue;
        ++phase;
    }
    return 0;
}
