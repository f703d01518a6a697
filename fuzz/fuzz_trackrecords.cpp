// Feeds arbitrary bytes to the readers of the stored track and track-list records, in place and as
// new objects, at both load levels (a list of the oldest layout carries whole track records): a
// record is read or refused, never crashes and never allocates beyond the input's size. No storage
// session is selected, so nothing is scanned or written.
#include "fuzzsetup.h"
#include "helper.h"
#include "streamcheck.h"
#include "track.h"
#include "tracklist.h"

#include <QBuffer>
#include <QDataStream>
#include <QSettings>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

void readInto(Storable& reader, const QByteArray& bytes, bool inPlace)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QDataStream stream(&buffer);
    StreamCheck::prepare(stream);
    Storable* loaded = nullptr;
    if (reader.readFromStream(stream, inPlace, &loaded) && loaded && loaded != &reader) {
        if (auto* list = qobject_cast<TrackList*>(loaded))
            list->deleteAllTracks();
        delete loaded;
    }
}

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzSetUp(argc, argv);
    // Settings of their own, without a storage session.
    static QTemporaryDir config;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
    Helper::instance().setSettingsScope(QStringLiteral("VarnelFuzz"), QStringLiteral("VarnelFuzz"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    const bool inPlace = data[0] & 1;
    const int level = (data[0] >> 1) & 1;
    if (data[0] & 4) {
        TrackList list(0, 0);
        list.setLoadLevel(level);
        readInto(list, bytes, inPlace);
        list.deleteAllTracks();
    } else {
        std::unique_ptr<Track> track(Track::createFromId(272));
        track->setLoadLevel(level);
        readInto(*track, bytes, inPlace);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
