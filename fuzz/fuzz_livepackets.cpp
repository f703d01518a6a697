// Feeds arbitrary bytes, cut into reads at positions taken from the input, to the live-stream
// packet parser with tracks attached.
#include "messages/parsedatastream.h"
#include "track.h"
#include "fuzzsetup.h"

#include <QCoreApplication>
#include <memory>

VARNEL_FUZZ_QUIET_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<Track> scalar(Track::createFromId(528));
    scalar->setTrackWidth(2);
    std::unique_ptr<Track> vector(Track::createFromId(275));
    ParseLiveStream parser(0, 1);
    parser.setTrack(0, scalar.get());
    parser.setTrack(1, vector.get());

    // Reads end after every byte 0x66 and every 97 bytes, as a link delivers them in pieces.
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0x66 || i - start >= 97 || i + 1 == size) {
            parser.tryToParseStream(QByteArray(reinterpret_cast<const char*>(data) + start, int(i + 1 - start)));
            start = i + 1;
        }
    }
    // Between reads only the start of an unfinished packet is kept.
    if (parser.getStreamBuffer().size() >= ParseLiveStream::MaxPacketSize)
        __builtin_trap();
    QCoreApplication::processEvents();
    return 0;
}
