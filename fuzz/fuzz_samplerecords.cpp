// Feeds arbitrary bytes as a received page to the sample-record parser, in both record layouts,
// with tracks of every kind and a track whose width comes from the input.
#include "messages/parsedatastream.h"
#include "track.h"
#include "fuzzsetup.h"

#include <QCoreApplication>
#include <memory>

VARNEL_FUZZ_QUIET_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // An exact-size copy, so any read past the input is caught.
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    const quint8 control = data[0];

    std::unique_ptr<Track> scalar(Track::createFromId(528));
    scalar->setTrackWidth(4);
    std::unique_ptr<Track> vector(Track::createFromId(275));
    std::unique_ptr<Track> wide(Track::createFromId(1298));
    std::unique_ptr<Track> blob(Track::createFromId(1306));
    std::unique_ptr<Track> chosen(Track::createFromId(272));
    // A width no decoder reads is kept as a header track's is: for the layout, with no values taken.
    if (!chosen->setTrackWidth(quint8(control >> 1)))
        chosen->setUndecodableWidth(quint8(control >> 1));

    ParseDataStream parser(0, 1);
    parser.setTrack(0, scalar.get());
    parser.setTrack(1, vector.get());
    parser.setTrack(3, wide.get());
    parser.setTrack(5, blob.get());
    parser.setTrack(15, chosen.get());
    const uint offset = input.isEmpty() ? 0 : uint(quint8(input.at(0))) % uint(input.size());
    parser.parseSamples(input, 0, uint(input.size()), control & 1);
    parser.parseSamples(input, offset, uint(input.size()), !(control & 1));
    QCoreApplication::processEvents();
    return 0;
}
