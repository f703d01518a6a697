// Feeds arbitrary bytes to the readers of SOLKA kit records and of ORVIK kit records with their
// sensor records: they must fail cleanly, never allocate beyond the input's size, never read past
// the end and never crash or leak. A record that reads whole is written again and must read back
// with the same kit id and sensors.
#include "fuzzsetup.h"
#include "orvikkit.h"
#include "solkakit.h"
#include "streamcheck.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// The kit read from the bytes, or null when the reader refuses them.
template <typename EditionKit>
std::unique_ptr<EditionKit> readKit(const QByteArray& bytes)
{
    QByteArray copy(bytes);
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QDataStream stream(&buffer);
    StreamCheck::prepare(stream);
    EditionKit prototype;
    Storable* loaded = nullptr;
    if (!prototype.readFromStream(stream, false, &loaded))
        return nullptr;
    auto* kit = qobject_cast<EditionKit*>(loaded);
    if (!kit)
        __builtin_trap();
    return std::unique_ptr<EditionKit>(kit);
}

template <typename EditionKit>
void roundTrip(const QByteArray& bytes)
{
    std::unique_ptr<EditionKit> kit = readKit<EditionKit>(bytes);
    if (!kit)
        return;
    QByteArray written;
    {
        QDataStream stream(&written, QIODevice::WriteOnly);
        StreamCheck::prepare(stream);
        kit->writeToStream(stream);
    }
    std::unique_ptr<EditionKit> again = readKit<EditionKit>(written);
    if (!again || again->getKitId() != kit->getKitId() || again->getDeviceSerials() != kit->getDeviceSerials())
        __builtin_trap();
}

}

VARNEL_FUZZ_QUIET_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    roundTrip<SolkaKit>(bytes);
    roundTrip<OrvikKit>(bytes);
    // The ORVIK kits' devices models go with a deferred delete.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
