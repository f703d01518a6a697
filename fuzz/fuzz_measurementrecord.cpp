// Feeds arbitrary bytes to the reader of stored measurement records: it must fail cleanly, never
// allocate beyond the input's size, never read past the end and never crash. A record that reads
// whole is written again and must read back; from its second writing on its size stays the same
// (the first writing may still normalise a date-time's spec, such as a zero offset becoming UTC,
// and hashes inside attributes may change their order, not their contents).
#include "fuzzsetup.h"
#include "measurement.h"
#include "streamcheck.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>

#include <cstddef>
#include <cstdint>

namespace {

QByteArray written(const Measurement& measurement)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    StreamCheck::prepare(stream);
    stream << measurement;
    return bytes;
}

}

VARNEL_FUZZ_QUIET_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream stream(&buffer);
    StreamCheck::prepare(stream);
    Measurement measurement;
    stream >> measurement;
    if (stream.status() == QDataStream::Ok) {
        QByteArray previous = written(measurement);
        for (int pass = 0; pass < 2; ++pass) {
            Measurement again;
            QDataStream reread(previous);
            StreamCheck::prepare(reread);
            reread >> again;
            if (reread.status() != QDataStream::Ok)
                __builtin_trap();
            const QByteArray next = written(again);
            if (pass == 1 && next.size() != previous.size())
                __builtin_trap();
            previous = next;
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
