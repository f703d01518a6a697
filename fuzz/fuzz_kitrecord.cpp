// Feeds arbitrary bytes to the reader of SOLKA kit records: it must fail cleanly, never allocate
// beyond the input's size, never read past the end and never crash. A record that reads whole is
// written again and must read back with the same kit id and value count.
#include "fuzzsetup.h"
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
std::unique_ptr<SolkaKit> readKit(const QByteArray& bytes)
{
    QByteArray copy(bytes);
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QDataStream stream(&buffer);
    StreamCheck::prepare(stream);
    SolkaKit prototype;
    Storable* loaded = nullptr;
    if (!prototype.readFromStream(stream, false, &loaded))
        return nullptr;
    auto* kit = qobject_cast<SolkaKit*>(loaded);
    if (!kit)
        __builtin_trap();
    return std::unique_ptr<SolkaKit>(kit);
}

}

VARNEL_FUZZ_QUIET_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<SolkaKit> kit = readKit(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    if (kit) {
        QByteArray written;
        {
            QDataStream stream(&written, QIODevice::WriteOnly);
            StreamCheck::prepare(stream);
            kit->writeToStream(stream);
        }
        std::unique_ptr<SolkaKit> again = readKit(written);
        if (!again || again->getKitId() != kit->getKitId() || again->getDeviceSerials() != kit->getDeviceSerials())
            __builtin_trap();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
