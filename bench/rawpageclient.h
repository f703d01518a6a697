#pragma once
// The least a host can do to download a recording: ask a link for the data pages in windows of at
// most 40, as the download does, with blocking calls on its descriptor, and only count the bytes of
// the answers. The benchmarks' measure of what a link delivers.
#include "messageframe.h"
#include "messages/uploaddatapages.h"
#include "simflash.h"

#include <QByteArray>
#include <QtEndian>

#include <vector>
#include <unistd.h>

// Bytes received for a recording of `pages` data pages from its first data page on; less when
// the link failed.
inline qint64 readRawWindows(int fd, int pages)
{
    const int first = SimFlash::FirstDataPage + 1;
    const qint64 frameBytes = MessageFrame::TagOffset + 14 + 2048 + MessageFrame::EndMarkerSize;
    std::vector<char> buffer(65536);
    qint64 received = 0;
    quint8 sequence = 0;
    for (int page = first; page < first + pages; page += UploadDataPages::MaxPagesPerRequest) {
        const int last = qMin(page + UploadDataPages::MaxPagesPerRequest, first + pages) - 1;
        QByteArray args(8, '\0');
        qToBigEndian(SimFlash::packed(page), args.data());
        qToBigEndian(SimFlash::packed(last), args.data() + 4);
        const QByteArray frame = MessageFrame::compose(sequence, "<GetFlashPages>", args);
        sequence = quint8(sequence + last - page + 2);
        if (::write(fd, frame.constData(), size_t(frame.size())) != frame.size())
            return received;
        qint64 want = (last - page + 1) * frameBytes;
        while (want > 0) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n <= 0)
                return received;
            want -= n;
            received += n;
        }
    }
    return received;
}
