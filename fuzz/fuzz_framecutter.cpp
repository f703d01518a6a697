// Arbitrary bytes in arbitrary reads through the frame cutter: every frame it hands out is whole,
// no byte is invented or lost unaccounted, and the bytes it holds stay within their bound.
#include "framecutter.h"
#include "messageframe.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        return true;
    }();
    (void)quiet;
    if (size < 1)
        return 0;
    // The first byte picks the read sizes, so the same bytes arrive cut in many ways.
    const int step = 1 + data[0] * 37;
    const QByteArray input(reinterpret_cast<const char*>(data + 1), int(size - 1));

    FrameCutter cutter;
    qint64 delivered = 0;
    QByteArray frame;
    for (int pos = 0; pos < input.size(); pos += step) {
        cutter.feed(input.mid(pos, step));
        while (cutter.next(&frame)) {
            delivered += frame.size();
            if (!frame.endsWith(MessageFrame::endMarker()))
                abort();
            const int start = frame.indexOf(MessageFrame::startMarker());
            if (start < 0 || start > FrameCutter::MaxPrefixBytes)
                abort();
        }
        if (cutter.pendingSize() > FrameCutter::MaxPendingBytes + FrameCutter::MaxPrefixBytes)
            abort();
    }
    if (delivered + cutter.droppedBytes() + cutter.pendingSize() != input.size())
        abort();
    return 0;
}
