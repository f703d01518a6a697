// Feeds arbitrary bytes to the frame parser of every answer type, to the stream frame cutter and to
// the simulated sensor's command cutter.
#include "messageframe.h"
#include "messages/deleteflashblock.h"
#include "messages/getcurrentvalues.h"
#include "messages/getserial.h"
#include "messages/parsebtlescan.h"
#include "messages/parsedatastream.h"
#include "messages/parseheader.h"
#include "messages/querycommands.h"
#include "messages/settingcommands.h"
#include "messages/testmessages.h"
#include "messages/uploaddatapages.h"
#include "messages/uploadeventlog.h"
#include "messages/uploadheader.h"
#include "messages/uploadmat.h"
#include "simulatedsensor.h"
#include "fuzzsetup.h"

#include <memory>
#include <vector>

namespace {

// Serial 0 keeps every message at sequence number 0, so inputs reach the payload parsers.
std::vector<std::unique_ptr<Message>> makeMessages()
{
    std::vector<std::unique_ptr<Message>> m;
    m.emplace_back(new GetSerial(QStringLiteral("fuzz")));
    m.emplace_back(new GetFirmware(0));
    m.emplace_back(new GetLastAddress(0));
    m.emplace_back(new GetBatVoltage(0));
    m.emplace_back(new GetIsCharging(0));
    m.emplace_back(new GetChgCurrent(0));
    m.emplace_back(new GetState(0));
    m.emplace_back(new GetFeatures(0));
    m.emplace_back(new GetDecaEUI(0));
    m.emplace_back(new GetDecaNID(0));
    m.emplace_back(new GetBtAddress(0));
    m.emplace_back(new GetConnectedInterfaces(0));
    m.emplace_back(new GetCurrentValues(0, 3));
    m.emplace_back(new SetMeasurementId(0, 1));
    m.emplace_back(new DeleteFlashBlock(0, FlashAddress(0, 5, 0), FlashAddress(0, 7, 0)));
    m.emplace_back(new UploadMAT(0));
    m.emplace_back(new UploadEventLog(0));
    m.emplace_back(new UploadHeader(0, FlashAddress(0, 4, 0), 1));
    m.emplace_back(new UploadDataPages(0, 1, FlashAddress(0, 10, 0), FlashAddress(0, 10, 63)));
    m.emplace_back(new GetFlashPageTest(0, FlashAddress(0, 3, 0), FlashAddress(0, 3, 1)));
    m.emplace_back(new TestMessage(0, QStringLiteral("<T>"), QStringLiteral("<A>"), QByteArray(), 3));
    // Composing comes before the set is handed out, so parseBuffer in the entry point meets
    // messages that have already built their command.
    for (auto& message : m)
        message->composeMessage();
    return m;
}

}

VARNEL_FUZZ_QUIET_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so any read past the input is caught.
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));

    // The set is built anew for each input, so nothing one input leaves in a message can affect
    // the next and a crash replays from its input alone. The loop keeps the temporary vector, and
    // with it the messages, alive until its last pass.
    for (auto& message : makeMessages())
        message->parseBuffer(input);

    ParseBtleScan scan(0);
    scan.tryToParseStream(input);
    LiveStreamParseHeader header(0);
    header.tryToParseStream(input);

    int s = input.indexOf("<msg>");
    while (s >= 0) {
        const int e = MessageFrame::findEnd(input, s);
        // A negative result means no end was found and passes. Any other must lie at least
        // TagOffset past the start tag and leave room for a whole end marker: in 40 bytes, e may
        // be at most 40 - EndMarkerSize.
        if (e >= 0 && (e < s + MessageFrame::TagOffset || e > input.size() - MessageFrame::EndMarkerSize))
            __builtin_trap();
        // The search moves on by one byte, not past the end found, so start tags inside a frame
        // are tried too: "<msg><msg>" gives s = 0, then 5, then -1, which ends the loop.
        s = input.indexOf("<msg>", s + 1);
    }

    SimulatedSensor sensor;
    sensor.receive(input);
    return 0;
}
