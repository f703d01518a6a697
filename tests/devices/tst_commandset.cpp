/*
 * Checks the sensor's command messages without a sensor: the bytes each one composes, and how it
 * takes the answers handed to parseBuffer(). frame() builds those answers, and walk() plays a
 * whole multi-part exchange by composing and answering in turn until the message no longer asks to
 * be sent. Commands with a single request share one table; uploads, block deletions and the
 * allocation-table walk are judged by their requests, signals and final state. An answer must
 * carry the number of the request it belongs to, so tests either read that number from the
 * composed frame or reply with 0 to the first request on a serial.
 */
#include "messageframe.h"
#include "messages/deleteflashblock.h"
#include "messages/getcurrentvalues.h"
#include "messages/getserial.h"
#include "messages/parsebtlescan.h"
#include "messages/querycommands.h"
#include "messages/settingcommands.h"
#include "messages/testmessages.h"
#include "messages/uploaddatapages.h"
#include "messages/uploadeventlog.h"
#include "messages/uploadheader.h"
#include "messages/uploadmat.h"

#include <QtTest>
#include <functional>
#include <memory>

using MessageFactory = std::function<Message*()>;
// Lets the data table hold factories instead of messages, so that each row builds its message when
// it runs.
Q_DECLARE_METATYPE(MessageFactory)

namespace {

// Eight different bytes, so that a swapped byte order shows wherever a command carries the serial.
constexpr quint64 kSerial = 0x0102030405060708ULL;

// The layout other offsets here rest on: "<msg>" fills indexes 0 to 4, the number is at 5, the tag
// starts at 6 and the payload follows it. Behind "<GetFlashPages>" (15 characters) the payload
// starts at 21, behind "<DeleteBlock>" (13) at 19.
QByteArray frame(quint8 sequence, const QByteArray& tag, const QByteArray& payload = QByteArray())
{
    return QByteArray("<msg>") + char(sequence) + tag + payload + QByteArray("</msg>\r\n");
}

// Reads a flash address of four bytes: lun, block in two bytes with the high one first, page. 01
// 02 03 04 gives lun 1, block 0x0203, page 4. The request must hold four bytes from the given
// index; this isn't checked. The unsigned view keeps bytes from 0x80 up from turning negative.
FlashAddress requestStart(const QByteArray& request, int at)
{
    const auto* b = reinterpret_cast<const uchar*>(request.constData()) + at;
    return FlashAddress(b[0], ushort(b[1] << 8 | b[2]), b[3]);
}

// The pages of a data upload whose last page holds samples or not, as a parser hook would say.
class ScriptedUpload : public UploadDataPages
{
public:
    using UploadDataPages::UploadDataPages;
    // Number of the first page without samples; pages before it hold some. The default lets each
    // page hold samples.
    int emptyFromPage = INT_MAX;
    // Counts calls of the hook, so a test can tell pages that were skipped from pages that were
    // parsed and empty.
    int pagesParsed = 0;
    bool parseSamples(const QByteArray&, uint, uint) override
    {
        ++pagesParsed;
        return getCurrentAddress().pageNumber() < emptyFromPage;
    }
};

// An allocation-table walk whose pages hold entries up to a given page.
class ScriptedTable : public UploadMAT
{
public:
    using UploadMAT::UploadMAT;
    // Number of the last page with entries; -1 means that even the first page has none.
    int entriesUpToPage = -1;
    bool parseMatPage(const QByteArray&, uint, uint) override
    {
        // This flag, not the return value, decides whether the walk asks for the next page.
        // Returning true just says that the page could be read.
        m_continueReading = getCurrentAddress().pageNumber() <= entriesUpToPage;
        return true;
    }
};

// One request as sent, with the number of its answers that the message accepted.
struct Request
{
    QByteArray frame;
    int answers = 0;
};

// Plays the sensor and the owner for a multi-part message: answers every request (one page frame
// per requested page, numbered on from the request's number) and sends again while the message
// asks for it. Returns the requests sent.
QList<Request> walk(Message& message, int maxRequests = 100000)
{
    // The request limit guards against a message that never stops asking; the walk then ends and
    // the size of the list gives it away.
    QList<Request> requests;
    const QByteArray page(2048, '\0');
    while (requests.size() < maxRequests) {
        // Makes each request take a new number. With numbering skipped, a message repeats the
        // number it had, as a resend does.
        message.setSkipNumbering(false);
        Request request;
        request.frame = message.composeMessage();
        const quint8 number = quint8(request.frame.at(5));
        int pages = 1;
        // The second address belongs to the range, hence the + 1: 00000a00 to 00000a27 is 39 pages
        // apart and makes 40 answers.
        if (request.frame.contains("<GetFlashPages>"))
            pages = requestStart(request.frame, 21).pagesBetween(requestStart(request.frame, 25)) + 1;
        const QByteArray tag = message.getAnswerTag();
        // An "<OK>" carries no payload; for other tags a zeroed page of 2048 bytes is sent, so
        // walk() suits page uploads and commands answered with "<OK>".
        const QByteArray payload = tag == "<OK>" ? QByteArray() : page;
        for (int i = 0; i < pages; ++i) {
            // The number is a byte and wraps from 255 to 0, which long uploads pass many times.
            if (message.parseBuffer(frame(quint8(number + i), tag, payload)))
                ++request.answers;
        }
        requests << request;
        // isDone() being true keeps the loop going: the current part is answered and another is to
        // be sent. The end of the whole message is told by isFinished().
        if (!message.isDone())
            break;
    }
    return requests;
}

}

class TestCommandSet : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QSignalSpy can record the state argument of gotDeviceState only if its type is registered.
    void initTestCase() { qRegisterMetaType<MovisorDevice::DeviceState>(); }
    void frames_data();
    void frames();
    void queryAnswers();
    void currentValues();
    void currentValuesWithoutTracks();
    void dataPagesInRequestsOf40();
    void dataPagesRangeEnds_data();
    void dataPagesRangeEnds();
    void dataPagesToEndOfFlash();
    void dataPagesProgress();
    void dataPagesWrongLengthAskedAgain();
    void dataPagesDisposedMidWindowSkipsItsNumbers();
    void dataPagesRefused();
    void deleteBlocks_data();
    void deleteBlocks();
    void allocationTableWalk_data();
    void allocationTableWalk();
    void flashPattern();
    void headerWithoutHeaderAborts();
    void scanResults();
};

// One row for each command: the tag and argument bytes it must send, the tag and payload length of
// its answer, and its retry time in the message's own unit. To add a command, write its arguments
// as hex in the order they are sent.
void TestCommandSet::frames_data()
{
    QTest::addColumn<MessageFactory>("make");
    QTest::addColumn<QByteArray>("tag");
    QTest::addColumn<QByteArray>("arguments");
    QTest::addColumn<QByteArray>("answerTag");
    QTest::addColumn<quint32>("expectedLength");
    QTest::addColumn<quint32>("retryTime");

    // The retry time falls back to 3000, so rows name it just where a command differs.
    auto row = [](const char* name, MessageFactory make, const char* tag, const char* hex, const char* answer,
                  quint32 length, quint32 retry = 3000) {
        QTest::newRow(name) << make << QByteArray(tag) << QByteArray::fromHex(hex) << QByteArray(answer) << length << retry;
    };
    const QByteArray s = "0102030405060708";
    // Takes the name of an interface instead of a serial, since the serial is what it asks for.
    row("GetSerial", [] { return new GetSerial("usb:ttyACM0"); }, "<GetSerial>", "", "<SndSerial>", 8);
    row("GetFirmware", [] { return new GetFirmware(kSerial); }, "<GetFirmware>", "", "<SndFirmware>", 16);
    row("GetLastAddress", [] { return new GetLastAddress(kSerial); }, "<GetLastAddr>", "", "<SndLastAddr>", 4);
    row("GetBatVoltage", [] { return new GetBatVoltage(kSerial); }, "<GetBatVoltage>", "", "<SndBatVoltage>", 2);
    row("GetIsCharging", [] { return new GetIsCharging(kSerial); }, "<GetIsCharging>", "", "<SndIsCharging>", 1);
    row("GetChgCurrent", [] { return new GetChgCurrent(kSerial); }, "<GetChgCurrent>", "", "<SndChgCurrent>", 1);
    row("GetState", [] { return new GetState(kSerial); }, "<GetState>", "", "<SndState>", 1);
    row("GetFeatures", [] { return new GetFeatures(kSerial); }, "<GetFeatures>", "", "<SndFeatures>", 8);
    row("GetDecaEUI", [] { return new GetDecaEUI(kSerial); }, "<GetDecaEUI>", "", "<SndDecaEUI>", 8);
    row("GetDecaNID", [] { return new GetDecaNID(kSerial); }, "<GetDecaNID>", "", "<SndDecaNID>", 8);
    row("GetBtAddress", [] { return new GetBtAddress(kSerial); }, "<GetBtAddr>", "", "<SndBtAddr>", 8);
    row("GetConnectedInterfaces", [] { return new GetConnectedInterfaces(kSerial); }, "<GetConnected>", "",
        "<SndConnected>", 1);
    // Three tracks make 22 bytes: 4 for the sample number and 6 for each track (2 for its id, 4
    // for its value).
    row("GetCurrentValues", [] { return new GetCurrentValues(kSerial, 3); }, "<GetCurVal>", "0003", "<SndCurVal>", 22);
    row("SetMeasurementId", [] { return new SetMeasurementId(kSerial, 0x1122334455667788ULL); }, "<SetMeasID>",
        "1122334455667788", "<OK>", 0);
    row("SetBaseFreq", [] { return new SetBaseFreq(kSerial, 1000); }, "<SetBaseFreq>", "03e8", "<OK>", 0);
    row("SetTime", [] { return new SetTime(kSerial, 0x0A0B0C0D); }, "<SetTime>", "0a0b0c0d", "<OK>", 0);
    row("SetRecStart", [] { return new SetRecStart(kSerial, 0x01020304); }, "<SetRecStart>", "01020304", "<OK>", 0);
    row("SetRecStop", [] { return new SetRecStop(kSerial, 0xFFFFFFFE); }, "<SetRecEnd>", "fffffffe", "<OK>", 0);
    row("SetInactVal", [] { return new SetInactVal(kSerial, 300); }, "<SetInactVal>", "0000012c", "<OK>", 0);
    row("SetMotionIRQ", [] { return new SetMotionIRQ(kSerial, 0x80000000); }, "<SetMotionIRQ>", "80000000", "<OK>", 0);
    row("SetIdleOffTime", [] { return new SetIdleOffTime(kSerial, 7); }, "<SetIdleOffTime>", "07", "<OK>", 0);
    row("SetHrTimes", [] { return new SetHrTimes(kSerial, 1, 2, 3, 250); }, "<SetHrTimes>", "010203fa", "<OK>", 0);
    row("SetBtleAddress", [] { return new SetBtleAddress(kSerial, 0xA1B2C3D4E5F6ULL); }, "<SetBtleAddr>",
        "0000a1b2c3d4e5f6", "<OK>", 0);
    row("SetFeatures", [] { return new SetFeatures(kSerial, 0x8000000000000001ULL, 500); }, "<SetFeatures>",
        "8000000000000001", "<OK>", 0, 500);
    row("SetFeature", [] { return new SetFeature(kSerial, 4, 1); }, "<SetFeature>", "0401", "<OK>", 0);
    row("SetDeviceColor", [] { return new SetDeviceColor(kSerial, 0x123456); }, "<SetDeviceColor>", "00123456", "<OK>", 0);
    row("SetPowerMan", [] { return new SetPowerMan(kSerial, SetPowerMan::BIKE_POWER_MANAGER); }, "<SetPowerMan>",
        "0001", "<OK>", 0);
    row("Reboot", [] { return new Reboot(kSerial, 1); }, "<Reboot>", "0001", "<OK>", 0);
    // This command carries the device serial in its arguments, followed by 0103, 0002, 01 and 05
    // for the remaining values.
    row("AddTrack", [] { return new AddTrack(kSerial, 0x0103, 2, 1, 5); }, "<AddTrack>",
        (s + "0103000201" "05").constData(), "<OK>", 0);
    row("ResetTracks", [] { return new ResetTracks(kSerial); }, "<ResetTracks>", "", "<OK>", 0);
    row("StoreSettings", [] { return new StoreSettings(kSerial); }, "<StoreSettings>", "", "<OK>", 0);
    row("StreamPing", [] { return new StreamPing(kSerial); }, "<StreamPing>", "", "<OK>", 0);
    row("StartBtleScan", [] { return new StartBtleScan(kSerial); }, "<StartBtleScan>", "", "<OK>", 0);
    row("PowerOff", [] { return new PowerOff(kSerial); }, "<PowerOff>", "", "<OK>", 0);
    row("DeleteMeasurements", [] { return new DeleteMeasurements(kSerial); }, "<DelMeas>", "", "<OK>", 0, 10000);
    // A request names just one block, here 5 on lun 1; the stop block shapes the number of
    // requests, which deleteBlocks checks.
    row("DeleteFlashBlock", [] { return new DeleteFlashBlock(kSerial, FlashAddress(1, 5, 0), FlashAddress(1, 7, 0)); },
        "<DeleteBlock>", "01000500", "<OK>", 0);
    // The allocation table starts at block 1, page 0, and the event log in the next row at block
    // 2, page 0. The table walk may therefore not read past the start of block 2.
    row("UploadMAT", [] { return new UploadMAT(kSerial); }, "<GetFlashPage>", "00000100", "<SndFlashPage>", 2048, 10000);
    row("UploadEventLog", [] { return new UploadEventLog(kSerial); }, "<GetFlashPage>", "00000200", "<SndFlashPage>", 2048);
    row("UploadHeader", [] { return new UploadHeader(kSerial, FlashAddress(1, 0x0203, 4), 77); }, "<GetFlashPage>",
        "01020304", "<SndFlashPage>", 2048);
    // The range has 64 pages, but a request covers at most 40, so the first one ends at page 0x27
    // = 39.
    row("UploadDataPages", [] { return new UploadDataPages(kSerial, 77, FlashAddress(0, 10, 0), FlashAddress(0, 10, 63)); },
        "<GetFlashPages>", "00000a0000000a27", "<SndFlashPage>", 2048, 120000);
    row("GetFlashPageTest", [] { return new GetFlashPageTest(kSerial, FlashAddress(0, 3, 1), FlashAddress(0, 3, 1)); },
        "<GetFlashPage>", "00000301", "<SndFlashPage>", 2048);
    // Both tags are made up, which is why the frame test leaves "<Bar>" out when it asks the
    // stream cutter for answer lengths.
    row("TestMessage", [] { return new TestMessage(kSerial, "<Foo>", "<Bar>", QByteArray::fromHex("0102"), 5); },
        "<Foo>", "0102", "<Bar>", 5);
    row("InvalidMessage", [] { return new InvalidMessage(kSerial); }, "<FooBarz>", "", "<OK>", 0, 100);
}

// Composes each row's message and compares the full frame. Two answers skip the check against
// MessageFrame: the length of "<SndCurVal>" depends on the number of tracks, and "<Bar>" exists
// only here.
void TestCommandSet::frames()
{
    QFETCH(MessageFactory, make);
    QFETCH(QByteArray, tag);
    QFETCH(QByteArray, arguments);
    QFETCH(QByteArray, answerTag);
    QFETCH(quint32, expectedLength);
    QFETCH(quint32, retryTime);

    QScopedPointer<Message> message(make());
    // Has to come before composeMessage(): the number byte then stays 0 and the frame can be
    // compared byte for byte.
    message->setSkipNumbering(true);
    // The zero is added as a char, which appends one byte; the string literal "\0" would append
    // nothing.
    QCOMPARE(message->composeMessage(), QByteArray("<msg>") + '\0' + tag + arguments + "</msg>\r\n");
    QCOMPARE(message->getAnswerTag(), answerTag);
    QCOMPARE(message->getExpectedLength(), expectedLength);
    QCOMPARE(message->getRetryTime(), retryTime);
    // The stream cutter knows every fixed answer length the commands expect.
    if (answerTag != "<SndCurVal>" && answerTag != "<Bar>")
        QCOMPARE(MessageFrame::answerPayloadLength(answerTag), int(expectedLength));
    // Page commands are refused with "<NOK" and the code byte, all others with "<NOK>".
    QCOMPARE(message->getNokTag(), QByteArray(answerTag == "<SndFlashPage>" ? "<NOK" : "<NOK>"));
}

void TestCommandSet::queryAnswers()
{
    GetSerial serial("usb:ttyACM0");
    serial.composeMessage();
    // The eight answer bytes are read with the high one first, so the leading 00 just drops out of
    // the number.
    QVERIFY(serial.parseBuffer(frame(0, "<SndSerial>", QByteArray::fromHex("00a1b2c3d4e5f607"))));
    QCOMPARE(serial.getDeviceSerial(), 0x00A1B2C3D4E5F607ULL);

    GetFirmware firmware(0xF1);
    QSignalSpy firmwareSpy(&firmware, &GetFirmware::gotFirmwareRevision);
    // The number is read back from the request instead of assumed, and the answer repeats it.
    const quint8 n = quint8(firmware.composeMessage().at(5));
    QVERIFY(firmware.parseBuffer(frame(n, "<SndFirmware>", "200101120000K1MB")));
    QCOMPARE(firmwareSpy.count(), 1);
    QCOMPARE(firmwareSpy.at(0).at(0).toULongLong(), 0xF1ULL);
    QCOMPARE(firmwareSpy.at(0).at(1).toString(), QStringLiteral("200101120000K1MB"));

    GetState state(0xF2);
    QSignalSpy stateSpy(&state, &GetState::gotDeviceState);
    state.composeMessage();
    QVERIFY(state.parseBuffer(frame(0, "<SndState>", "\x04")));
    // Argument 0 of these signals is the serial, argument 1 the value. The answer byte 4 stands
    // for STATE_RUNNING.
    QCOMPARE(stateSpy.at(0).at(1).value<MovisorDevice::DeviceState>(), MovisorDevice::STATE_RUNNING);

    GetIsCharging charging(0xF3);
    QSignalSpy chargingSpy(&charging, &GetIsCharging::gotIsCharging);
    charging.composeMessage();
    // The byte is 2, not 1: a nonzero value other than 1 also has to count as charging.
    QVERIFY(charging.parseBuffer(frame(0, "<SndIsCharging>", "\x02")));
    QCOMPARE(chargingSpy.at(0).at(1).toBool(), true);

    GetBatVoltage battery(0xF4);
    QSignalSpy batterySpy(&battery, &GetBatVoltage::gotBatVoltage);
    battery.composeMessage();
    // One byte where two are due. The message must refuse it, announce no voltage and count as
    // failed, not read past the payload.
    QVERIFY(!battery.parseBuffer(frame(0, "<SndBatVoltage>", "\x0F")));
    QCOMPARE(batterySpy.count(), 0);
    QVERIFY(battery.hasFailed());
}

void TestCommandSet::currentValues()
{
    // Track 0x0101 is read with its catalogue decoding; the sample number comes first.
    GetCurrentValues values(0xF5, 2);
    QSignalSpy spy(&values, &GetCurrentValues::gotCurrentValue);
    values.composeMessage();
    // Sample number 0x2a = 42, then an id and a value for each track. The value fffffffe has to be
    // read as signed, so it comes out negative; read as unsigned it would be a large positive
    // number.
    const QByteArray payload = QByteArray::fromHex("0000002a" "0101" "fffffffe" "0102" "00000003");
    QVERIFY(values.parseBuffer(frame(0, "<SndCurVal>", payload)));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(1).value<ushort>(), ushort(0x0101));
    QCOMPARE(spy.at(0).at(2).toUInt(), 42u);
    QCOMPARE(spy.at(1).at(1).value<ushort>(), ushort(0x0102));
    QVERIFY(spy.at(0).at(3).toDouble() < 0);
}

// With no tracks the answer shrinks to 4 + 0 * 6 = 4 bytes, the sample number alone. No value is
// announced, yet the message has to complete.
void TestCommandSet::currentValuesWithoutTracks()
{
    GetCurrentValues values(0xF6, 0);
    QSignalSpy spy(&values, &GetCurrentValues::gotCurrentValue);
    QSignalSpy done(&values, &Message::messageDone);
    values.composeMessage();
    QCOMPARE(values.getExpectedLength(), 4u);
    QVERIFY(values.parseBuffer(frame(0, "<SndCurVal>", QByteArray(4, '\0'))));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(done.count(), 1);
}

// 64 pages split into 40 and 24: pages 0x00 to 0x27 first, then 0x28 to 0x3f. uploadPageDone comes
// once a page, uploadDone once for the whole upload.
void TestCommandSet::dataPagesInRequestsOf40()
{
    UploadDataPages upload(0xD1, 9, FlashAddress(0, 10, 0), FlashAddress(0, 10, 63));
    QSignalSpy pages(&upload, &UploadDataPages::uploadPageDone);
    QSignalSpy done(&upload, &UploadDataPages::uploadDone);
    const QList<Request> requests = walk(upload);
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(0).frame.mid(21, 8), QByteArray::fromHex("00000a0000000a27"));
    QCOMPARE(requests.at(1).frame.mid(21, 8), QByteArray::fromHex("00000a2800000a3f"));
    QCOMPARE(requests.at(0).answers, 40);
    QCOMPARE(requests.at(1).answers, 24);
    QCOMPARE(pages.count(), 64);
    QCOMPARE(done.count(), 1);
    QVERIFY(upload.isFinished());
    // A timer left running would ask again for pages that have already arrived.
    QVERIFY(!upload.isRetryTimerActive());
    // Pages are numbered on from each request's number; the next request takes a fresh one.
    QVERIFY(quint8(requests.at(1).frame.at(5)) != quint8(requests.at(0).frame.at(5)));
}

void TestCommandSet::dataPagesRangeEnds_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("requests");
    // The rows sit on both sides of the request size: 40 pages fill one request, and page 41 needs
    // a second. 40001 pages make 1000 full requests and one of a single page.
    QTest::newRow("one page") << 1 << 1;
    QTest::newRow("40 pages") << 40 << 1;
    QTest::newRow("41 pages") << 41 << 2;
    QTest::newRow("40k+1 pages") << 40001 << 1001;
}

void TestCommandSet::dataPagesRangeEnds()
{
    QFETCH(int, pages);
    QFETCH(int, requests);
    // The stop address is read too: no page of the range is lost and none after it is read.
    const FlashAddress start(0, 100, 7);
    FlashAddress stop = start;
    // The stop address is part of the range, so it lies pages - 1 behind the start. With one page
    // both are equal; with 40001 pages the stop is block 725, page 7, as 40000 pages are 625
    // blocks of 64.
    stop.advancePages(pages - 1);
    UploadDataPages upload(0xD2, 9, start, stop);
    QList<uint> addresses;
    connect(&upload, &UploadDataPages::uploadPageDone, this,
            [&](qulonglong, qulonglong, uint address, float) { addresses << address; });
    const QList<Request> sent = walk(upload);
    QCOMPARE(sent.size(), requests);
    QCOMPARE(addresses.size(), pages);
    // The first and last address together with the count show that the range is covered at both
    // ends.
    QCOMPARE(addresses.first(), start.toUInt());
    QCOMPARE(addresses.last(), stop.toUInt());
    QCOMPARE(upload.getPagesTotal(), uint(pages));
    QVERIFY(upload.isFinished());
}

// Using the last flash address as the stop marks a recording whose end isn't known. The upload
// then ends at the first page without samples, at the end of the flash, or before the next
// recording, whichever comes first.
void TestCommandSet::dataPagesToEndOfFlash()
{
    // Reading to the last flash address stops after the first request whose last page held no samples.
    ScriptedUpload upload(0xD3, 9, FlashAddress(1, 4095, 0), FlashAddress::last());
    // Page 39 is the last one of the first request, so the emptiness shows just as the next
    // request would be due.
    upload.emptyFromPage = FlashAddress(1, 4095, 39).pageNumber();
    QCOMPARE(walk(upload).size(), 1);
    QVERIFY(upload.isFinished());

    // With samples up to the end the walk stops at the last page and never wraps to (0, 0, 0).
    ScriptedUpload full(0xD4, 9, FlashAddress(1, 4095, 0), FlashAddress::last());
    QSignalSpy done(&full, &UploadDataPages::uploadDone);
    // Pages 0 to 39 and 40 to 63 of the last block; a third request could only come from wrapping
    // round.
    QCOMPARE(walk(full).size(), 2);
    QCOMPARE(full.getPagesTotal(), 64u);
    QCOMPARE(done.count(), 1);
    // A recording left open ends at its first page without samples: the pages behind it in the same
    // request (another recording's) are not parsed, whatever the request's last page holds.
    ScriptedUpload open(0xD9, 9, FlashAddress(1, 4095, 0), FlashAddress::last());
    open.emptyFromPage = FlashAddress(1, 4095, 10).pageNumber();
    QCOMPARE(walk(open).size(), 1);
    // Pages 0 to 9 hold samples and page 10 is parsed to find that it holds none. The other 29
    // pages of the request arrive but never reach the parser.
    QCOMPARE(open.pagesParsed, 11);
    QVERIFY(open.isFinished());

    // Nor does it read into the recording the allocation table lists after it.
    ScriptedUpload bounded(0xDA, 9, FlashAddress(1, 4000, 0), FlashAddress::last());
    // The stop moves to the page before the next recording. That leaves the 64 pages of block 4000
    // and pages 0 to 4 of block 4001, 69 in total, and the last request must end there too.
    bounded.setNextRecordingStart(FlashAddress(1, 4001, 5));
    const QList<Request> sent = walk(bounded);
    QCOMPARE(bounded.getStopAddress(), FlashAddress(1, 4001, 4));
    QCOMPARE(bounded.getPagesTotal(), 69u);
    QCOMPARE(requestStart(sent.last().frame, 25), FlashAddress(1, 4001, 4));
}

// The expected value is the page's index divided by the number of pages minus one, so the first
// page of several gives 0 and the last gives 1. A range of one page would divide by zero in that
// formula and has to report 1 straight away. The second range crosses from block 5 into block 6.
void TestCommandSet::dataPagesProgress()
{
    QList<float> progress;
    auto record = [&](qulonglong, qulonglong, uint, float value) { progress << value; };

    UploadDataPages one(0xD5, 9, FlashAddress(0, 5, 5), FlashAddress(0, 5, 5));
    connect(&one, &UploadDataPages::uploadPageDone, this, record);
    walk(one);
    QCOMPARE(progress, QList<float>({ 1.0f }));

    progress.clear();
    UploadDataPages five(0xD6, 9, FlashAddress(0, 5, 62), FlashAddress(0, 6, 2));
    connect(&five, &UploadDataPages::uploadPageDone, this, record);
    walk(five);
    QCOMPARE(progress, QList<float>({ 0.0f, 0.25f, 0.5f, 0.75f, 1.0f }));
}

void TestCommandSet::dataPagesWrongLengthAskedAgain()
{
    UploadDataPages upload(0xD7, 9, FlashAddress(0, 10, 0), FlashAddress(0, 10, 63));
    QSignalSpy done(&upload, &UploadDataPages::uploadDone);
    QSignalSpy pages(&upload, &UploadDataPages::uploadPageDone);
    QSignalSpy failed(&upload, &Message::messageFailed);
    const quint8 n = quint8(upload.composeMessage().at(5));
    // Started by hand, because no sender is at work here that would do it after sending.
    upload.startRetryTimer();
    QVERIFY(upload.parseBuffer(frame(n, "<SndFlashPage>", QByteArray(2048, 0))));
    // The short page is lost, and the window's next page no longer matches.
    QVERIFY(!upload.parseBuffer(frame(quint8(n + 1), "<SndFlashPage>", QByteArray(100, 0))));
    // This page is intact, but the message still waits for number n + 1. Taking it would leave a
    // hole in the recording.
    QVERIFY(!upload.parseBuffer(frame(quint8(n + 2), "<SndFlashPage>", QByteArray(2048, 0))));
    QCOMPARE(done.count(), 0);
    QCOMPARE(failed.count(), 0);
    QCOMPARE(pages.count(), 1);
    // Just the short page counts as rejected; the page that didn't match isn't added.
    QCOMPARE(upload.getPagesRejected(), 1u);
    QVERIFY(!upload.isFinished());
    // A wrong length isn't a failure. The running timer is what leads to the next try.
    QVERIFY(upload.isRetryTimerActive());

    // At the answer time-out the window is asked again from the lost page, under its number.
    upload.timedOut();
    QVERIFY(upload.needsResend());
    // Keeps the number the message has reached, n + 1, for the resend. A new number would leave
    // the pages of the first request and those of the resend counted apart.
    upload.setSkipNumbering(true);
    const QByteArray again = upload.composeMessage();
    QCOMPARE(quint8(again.at(5)), quint8(n + 1));
    // Page 0 was accepted, so reading goes on at page 1 and no page is fetched twice.
    QCOMPARE(upload.getCurrentAddress(), FlashAddress(0, 10, 1));
    QVERIFY(upload.parseBuffer(frame(quint8(n + 1), "<SndFlashPage>", QByteArray(2048, 0))));
    QCOMPARE(pages.count(), 2);
    QCOMPARE(failed.count(), 0);
}

// A window of 40 pages takes up the numbers n to n + 39. If the upload is thrown away after 20 of
// them, the sensor may still send the rest, and a new command numbered n + 20 would meet a page
// under its own number. Disposal therefore has to move the serial's counter past the window.
void TestCommandSet::dataPagesDisposedMidWindowSkipsItsNumbers()
{
    const quint64 serial = 0xD9;
    auto upload = std::make_unique<UploadDataPages>(serial, 9, FlashAddress(0, 10, 0), FlashAddress(0, 12, 0));
    QSignalSpy aborted(upload.get(), &UploadDataPages::uploadAborted);
    const quint8 n = quint8(upload->composeMessage().at(5));
    QCOMPARE(upload->getPagesRequested(), uint(UploadDataPages::MaxPagesPerRequest));
    for (int i = 0; i < 20; ++i)
        QVERIFY(upload->parseBuffer(frame(quint8(n + i), "<SndFlashPage>", QByteArray(2048, 0))));
    // Called directly, in place of the owner that would dispose of the message.
    upload->DisposalHook();
    QCOMPARE(aborted.count(), 1);
    // The next command takes a number past the window's last page, n + 39.
    const quint8 next = Message::peekSequenceNumber(serial);
    // The difference is cut to a byte so that it holds across the wrap: with n = 250 and next = 34
    // it gives 40.
    QVERIFY2(quint8(next - n) >= UploadDataPages::MaxPagesPerRequest, qPrintable(QString::number(next - n)));
    // The upper bound catches a counter that was moved on by the window twice.
    QVERIFY(quint8(next - n) < 2 * UploadDataPages::MaxPagesPerRequest);
}

void TestCommandSet::dataPagesRefused()
{
    UploadDataPages upload(0xD8, 9, FlashAddress(0, 10, 0), FlashAddress(0, 10, 63));
    QSignalSpy failed(&upload, &Message::messageFailed);
    const quint8 n = quint8(upload.composeMessage().at(5));
    // The refusal tag has no closing bracket; the code byte follows it directly. Unlike a page of
    // the wrong length, a refusal fails the upload at once.
    QVERIFY(!upload.parseBuffer(frame(n, "<NOK", "\xF8")));
    QCOMPARE(failed.count(), 1);
    QVERIFY(upload.hasFailed());
}

void TestCommandSet::deleteBlocks_data()
{
    QTest::addColumn<FlashAddress>("start");
    QTest::addColumn<FlashAddress>("stop");
    QTest::addColumn<QList<int>>("blocks");
    QTest::newRow("5 to 7") << FlashAddress(0, 5, 0) << FlashAddress(0, 7, 0) << QList<int> { 5, 6, 7 };
    QTest::newRow("one block") << FlashAddress(0, 9, 0) << FlashAddress(0, 9, 0) << QList<int> { 9 };
    // Flash is erased in whole blocks, so the page of the stop address doesn't matter and block 6
    // goes entirely.
    QTest::newRow("stop page ignored") << FlashAddress(0, 5, 0) << FlashAddress(0, 6, 10) << QList<int> { 5, 6 };
    // Block numbers run on across luns: block 0 of lun 1 is 4096.
    QTest::newRow("across luns") << FlashAddress(0, 4095, 0) << FlashAddress(1, 0, 0) << QList<int> { 4095, 4096 };
}

// Walks the deletion and reads the block back from each request. There is one request for each
// block, including the stop block, and each is answered by a single "<OK>".
void TestCommandSet::deleteBlocks()
{
    QFETCH(FlashAddress, start);
    QFETCH(FlashAddress, stop);
    QFETCH(QList<int>, blocks);

    DeleteFlashBlock deletion(0xDB, start, stop);
    QSignalSpy done(&deletion, &Message::messageDone);
    QCOMPARE(deletion.getNumberOfParts(), uint(blocks.size()));
    QList<int> sent;
    for (const Request& request : walk(deletion)) {
        // Index 19 is the first byte behind the "<DeleteBlock>" tag.
        sent << requestStart(request.frame, 19).blockNumber();
        QCOMPARE(request.answers, 1);
    }
    QCOMPARE(sent, blocks);
    QCOMPARE(deletion.getRemainingParts(), 0u);
    QVERIFY(deletion.isFinished());
    // This message ends without messageDone; its end is seen through isFinished() and the
    // remaining parts.
    QCOMPARE(done.count(), 0);
}

void TestCommandSet::allocationTableWalk_data()
{
    QTest::addColumn<int>("entriesUpToPage");
    QTest::addColumn<int>("requests");
    // The first page without entries ends the walk but has to be read to find that out, so three
    // pages with entries take four requests.
    QTest::newRow("first page empty") << -1 << 1;
    QTest::newRow("entries on three pages") << FlashAddress(0, 1, 2).pageNumber() << 4;
    // Even if no page ever reports an end, the walk stops after the 64 pages of block 1 and one
    // more request.
    QTest::newRow("table full") << INT_MAX << 65;
}

void TestCommandSet::allocationTableWalk()
{
    QFETCH(int, entriesUpToPage);
    QFETCH(int, requests);
    ScriptedTable table(0xAA);
    table.entriesUpToPage = entriesUpToPage;
    QSignalSpy complete(&table, &UploadMAT::deviceMATcomplete);
    QSignalSpy done(&table, &Message::messageDone);
    QCOMPARE(walk(table).size(), requests);
    // Completion is told by deviceMATcomplete, once; messageDone stays silent for this message.
    QCOMPARE(complete.count(), 1);
    QCOMPARE(done.count(), 0);
    // Wherever the walk ends, its address may not lie beyond the first page behind the table.
    QVERIFY(table.getCurrentAddress() <= FlashAddress(0, 2, 0));
}

// The test page holds i % 256 at byte i, the pattern GetFlashPageTest expects. A single differing
// byte has to fail the message.
void TestCommandSet::flashPattern()
{
    QByteArray page(2048, 0);
    for (int i = 0; i < page.size(); ++i)
        page[i] = char(i % 256);
    GetFlashPageTest good(0xE1, FlashAddress(0, 3, 0), FlashAddress(0, 3, 0));
    good.composeMessage();
    QVERIFY(good.parseBuffer(frame(0, "<SndFlashPage>", page)));
    QVERIFY(good.isFinished());

    // Byte 1000 should be 1000 % 256 = 232 and becomes 233.
    page[1000] = char(page.at(1000) + 1);
    GetFlashPageTest bad(0xE2, FlashAddress(0, 3, 0), FlashAddress(0, 3, 0));
    QSignalSpy failed(&bad, &Message::messageFailed);
    bad.composeMessage();
    QVERIFY(!bad.parseBuffer(frame(0, "<SndFlashPage>", page)));
    QCOMPARE(failed.count(), 1);
}

// A page of 0xFF bytes is what erased flash reads as. The frame itself is valid, so the refusal
// comes from the contents: the upload announces its abort with the measurement id and also fails
// as a message.
void TestCommandSet::headerWithoutHeaderAborts()
{
    UploadHeader header(0xE3, FlashAddress(0, 4, 0), 0x77);
    QSignalSpy aborted(&header, &UploadHeader::uploadAborted);
    QSignalSpy failed(&header, &Message::messageFailed);
    header.composeMessage();
    QVERIFY(!header.parseBuffer(frame(0, "<SndFlashPage>", QByteArray(2048, char(0xFF)))));
    QCOMPARE(aborted.count(), 1);
    QCOMPARE(aborted.at(0).at(1).toULongLong(), 0x77ULL);
    QCOMPARE(failed.count(), 1);
}

void TestCommandSet::scanResults()
{
    // The first line has the usual spacing, the second is no result and must be skipped, and the
    // third has no gap before "RSSI" and a tab behind it.
    const QByteArray text = "C0FFEE123456,t2 RSSI:-61 TYPE:CONN NAME:Belt A\n"
                            "noise\n"
                            "ABCDEF012345,t3RSSI:-7\tTYPE:CONN NAME:HR-2";
    QByteArray payload;
    // The text is preceded by its length in two bytes, high one first: 95 characters give 00 5f.
    payload.append(char(text.size() >> 8)).append(char(text.size() & 0xFF)).append(text);
    ParseBtleScan scan(0xE4);
    QSignalSpy belts(&scan, &ParseBtleScan::HeartBeltFound);
    QSignalSpy done(&scan, &Message::messageDone);
    const QByteArray pushed = frame(0x33, "<PushBtleScan>", payload);
    // Pushed in two chunks: the listener waits for the end of the frame.
    QVERIFY(scan.tryToParseStream(pushed.left(30)));
    QCOMPARE(belts.count(), 0);
    QVERIFY(scan.tryToParseStream(pushed.mid(30)));
    QCOMPARE(belts.count(), 2);
    QCOMPARE(belts.at(0).at(0).toString(), QStringLiteral("C0FFEE123456"));
    QCOMPARE(belts.at(0).at(2).toString(), QStringLiteral("-61"));
    // The second field is "t3": it ends where "RSSI" begins, even without a space.
    QCOMPARE(belts.at(1).at(1).toString(), QStringLiteral("t3"));
    QCOMPARE(done.count(), 1);

    // Results at the front of a read that goes on with more than 2 KB of other traffic are found.
    ParseBtleScan longRead(0xE6);
    QSignalSpy found(&longRead, &ParseBtleScan::HeartBeltFound);
    // The traffic behind the frame must not push the results out of whatever the listener keeps.
    QVERIFY(longRead.tryToParseStream(pushed + QByteArray(4096, 'x')));
    QCOMPARE(found.count(), 2);

    // A declared length beyond the payload is refused.
    ParseBtleScan shortScan(0xE5);
    QSignalSpy none(&shortScan, &ParseBtleScan::HeartBeltFound);
    // The length says 0x0100 = 256, but 95 characters follow. Nothing may be reported from such a
    // frame, and the listener stays unfinished.
    shortScan.tryToParseStream(frame(0, "<PushBtleScan>", QByteArray::fromHex("0100") + text));
    QCOMPARE(none.count(), 0);
    QVERIFY(!shortScan.isFinished());
}

QTEST_GUILESS_MAIN(TestCommandSet)
#include "tst_commandset.moc"
