// Feeds arbitrary answers to a data-page download window: each piece of the input becomes the
// payload of a page frame under the sequence byte the window expects (or one off), or raw received
// bytes; answer time-outs ask for the window again, and the window is disposed of at the end.
#include "messageframe.h"
#include "messages/uploaddatapages.h"
#include "track.h"
#include "fuzzsetup.h"

#include <QCoreApplication>
#include <memory>

VARNEL_FUZZ_QUIET_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<Track> scalar(Track::createFromId(528));
    scalar->setTrackWidth(4);
    std::unique_ptr<Track> vector(Track::createFromId(275));
    auto window = std::make_unique<UploadDataPages>(0xF0, 1, FlashAddress(0, 4, 1), FlashAddress(0, 5, 20));
    window->setTrack(0, scalar.get());
    window->setTrack(1, vector.get());
    window->composeMessage();
    size_t p = 0;
    // Each piece: a control byte, a 2-byte length, the bytes.
    while (p + 3 <= size && !window->isFinished()) {
        const quint8 control = data[p];
        const size_t length = qMin<size_t>(size_t(data[p + 1]) << 8 | data[p + 2], size - p - 3);
        // An exact-size copy, so any read past the input is caught.
        const QByteArray bytes(reinterpret_cast<const char*>(data) + p + 3, int(length));
        p += 3 + length;
        switch (control % 4) {
        case 0:
        case 1: {
            const quint8 sequence = quint8(window->getSequenceNumber() + (control % 4));
            window->parseBuffer(MessageFrame::compose(sequence, "<SndFlashPage>", bytes));
            break;
        }
        case 2:
            window->parseBuffer(bytes);
            break;
        default:
            window->timedOut();
            window->setSkipNumbering(window->needsResend());
            window->composeMessage();
            break;
        }
        if (window->isDone() && !window->isFinished()) {
            window->setSkipNumbering(false);
            window->composeMessage();
        }
    }
    window->DisposalHook();
    QCoreApplication::processEvents();
    return 0;
}
