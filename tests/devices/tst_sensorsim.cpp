/*
 * Runs the host's message classes against a simulated sensor and checks the answers, the streams
 * and the recordings it makes. In the terminal tests a client writes a composed message to the
 * slave side of a pseudo-terminal, the server connects that terminal to the sensor, and the
 * message parses the answer that comes back. Other tests hand raw frames straight to a sensor of
 * their own and read its send signal. The last two run the separate simulator program as a
 * process. The terminal fixture is built anew for each test row, so no sensor state carries over.
 */
#include "buildinfo.h"
#include "crc16.h"
#include "helper.h"
#include "messageframe.h"
#include "messages/deleteflashblock.h"
#include "messages/getcurrentvalues.h"
#include "messages/getserial.h"
#include "messages/querycommands.h"
#include "messages/settingcommands.h"
#include "messages/testmessages.h"
#include "messages/uploaddatapages.h"
#include "ptyclient.h"
#include "ptyserver.h"
#include "simulatedsensor.h"

#include <QProcess>
#include <QTcpServer>
#include <QtTest>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using MessageFactory = std::function<Message*(quint64 serial)>;
using SensorStep = std::function<void(SimulatedSensor&)>;
// QTest keeps column values by meta type, so addColumn and QFETCH take these function types only
// once they are declared.
Q_DECLARE_METATYPE(MessageFactory)
Q_DECLARE_METATYPE(SensorStep)

namespace {

// Builds one complete frame as it goes over the wire: start marker, one sequence byte, tag, raw
// payload, end marker. Nothing is escaped, so a payload may hold the end marker itself.
QByteArray frame(quint8 sequence, const QByteArray& tag, const QByteArray& payload = QByteArray())
{
    return QByteArray("<msg>") + char(sequence) + tag + payload + QByteArray("</msg>\r\n");
}

// Finds a signal by its bare name, so that a table row need not spell out argument types. The
// search covers inherited methods and returns the first match. A name that no signal has gives an
// invalid method, which the caller has to check.
QMetaMethod signalNamed(const QObject* object, const QByteArray& name)
{
    const QMetaObject* meta = object->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal && method.name() == name)
            return method;
    }
    return QMetaMethod();
}

}

// A function whose name ends in _data fills the table for the function named without it, which
// then runs once per row, with init() before and cleanup() after.
class TestSensorSim : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void roundTrip_data();
    void roundTrip();
    void refusalsOverThePty();
    void sensorFraming_data();
    void sensorFraming();
    void liveSourceStreamsWhileALiveFeatureIsOn();
    void pagesOverThePty();
    void droppedAnswerIsRetried();
    void disconnectAfterPages();
    void recordingTableAndCorruptCrc();
    void recordsOnTime_data();
    void recordsOnTime();
    void recordingStatesWhatAHostKeeps();
    void recordingLosesItsShareOfEachTrack();
    void footSensorsRecordARunnersContacts_data();
    void footSensorsRecordARunnersContacts();
    void programAnswersSerialQuery();
    void programSaysWhyNoHostAcceptsTheBridge();

private:
    // Owned by the fixture, and dependent on one another from top to bottom: the server is built
    // on the sensor, and the client opens the server's slave path.
    SimulatedSensor* m_sensor = nullptr;
    PtyServer* m_server = nullptr;
    PtyClient* m_client = nullptr;
};

void TestSensorSim::initTestCase()
{
    // A signal spy can record an argument only if its type is known to the meta-object system at
    // run time, so the state type is registered before the first test.
    qRegisterMetaType<MovisorDevice::DeviceState>();
}

void TestSensorSim::init()
{
    m_sensor = new SimulatedSensor;
    m_server = new PtyServer(m_sensor);
    // The server has to be open before its slave path is asked for, because the client needs a
    // terminal that exists.
    QVERIFY2(m_server->open(), qPrintable(m_server->errorString()));
    m_client = new PtyClient(m_server->slavePath());
    QVERIFY(m_client->isOpen());
}

// Takes the objects down in the reverse order of init(), so that the server is not left with a
// deleted sensor, nor the client with a terminal that has gone.
void TestSensorSim::cleanup()
{
    delete m_client;
    delete m_server;
    delete m_sensor;
    m_client = nullptr;
    m_server = nullptr;
    m_sensor = nullptr;
}

// One row per command. A row either names the signal and value that the answer must produce, or
// leaves both empty and checks the sensor's own values afterwards.
void TestSensorSim::roundTrip_data()
{
    QTest::addColumn<MessageFactory>("make");
    QTest::addColumn<SensorStep>("prepare");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<SensorStep>("verify");

    // Calling an empty std::function throws, so rows without a step get this one and roundTrip()
    // can call both steps without asking.
    const SensorStep none = [](SimulatedSensor&) {};
    auto query = [&](const char* name, MessageFactory make, const char* signal, QVariant value,
                     SensorStep prepare = nullptr) {
        QTest::newRow(name) << make << (prepare ? prepare : none) << QByteArray(signal) << value << none;
    };
    // The empty signal name tells roundTrip() not to look for an answer value. A null verify means
    // that being accepted is all the row asks of the command.
    auto setting = [&](const char* name, MessageFactory make, SensorStep verify, SensorStep prepare = nullptr) {
        QTest::newRow(name) << make << (prepare ? prepare : none) << QByteArray() << QVariant() << (verify ? verify : none);
    };
    using S = SimulatedSensor;

    query("GetFirmware", [](quint64 s) { return new GetFirmware(s); }, "gotFirmwareRevision", "200101120000K1MB");
    // The address a sensor has before any recording. The table entry in
    // recordingTableAndCorruptCrc() holds the same value.
    query("GetLastAddress", [](quint64 s) { return new GetLastAddress(s); }, "gotLastAdress", 0x00000400u);
    query("GetBatVoltage", [](quint64 s) { return new GetBatVoltage(s); }, "gotBatVoltage", 3950);
    query("GetIsCharging", [](quint64 s) { return new GetIsCharging(s); }, "gotIsCharging", true,
          [](S& sensor) { sensor.values().charging = true; });
    query("GetChgCurrent", [](quint64 s) { return new GetChgCurrent(s); }, "gotChargingCurrent", 120,
          [](S& sensor) { sensor.values().chargingCurrent = 120; });
    query("GetState", [](quint64 s) { return new GetState(s); }, "gotDeviceState", int(MovisorDevice::STATE_IDLE));
    // Bit 63 is set so that a loss of the upper half shows: cut to 32 bits, the word would read
    // 0x11.
    query("GetFeatures", [](quint64 s) { return new GetFeatures(s); }, "gotDeviceFeatures", 0x8000000000000011ULL,
          [](S& sensor) { sensor.values().features = 0x8000000000000011ULL; });
    query("GetDecaEUI", [](quint64 s) { return new GetDecaEUI(s); }, "gotDecaEUI", 0xE0E1ULL,
          [](S& sensor) { sensor.values().decaEui = 0xE0E1; });
    query("GetDecaNID", [](quint64 s) { return new GetDecaNID(s); }, "gotDecaNID", 0xD0D1ULL,
          [](S& sensor) { sensor.values().decaNid = 0xD0D1; });
    query("GetBtAddress", [](quint64 s) { return new GetBtAddress(s); }, "gotBtAddress", 0x0012345678ABULL);
    query("GetConnectedInterfaces", [](quint64 s) { return new GetConnectedInterfaces(s); },
          "gotConnectedInterfaces", 3, [](S& sensor) { sensor.values().connectedInterfaces = 3; });
    // The sensor needs a track to report on, so the row adds one; the signal's second argument is
    // then that track's id.
    query("GetCurrentValues", [](quint64 s) { return new GetCurrentValues(s, 1); }, "gotCurrentValue", 0x0101,
          [](S& sensor) { sensor.values().tracks.append({ 0x0101, 1, 1, 0 }); });

    // The eight bytes of this id, 3C 2F 6D 73 67 3E 0D 0A, are the ASCII text of the frame's own
    // end marker with CR LF, so a receiver that cuts at the first marker would fail here.
    setting("SetMeasurementId", [](quint64 s) { return new SetMeasurementId(s, 0x3C2F6D73673E0D0AULL); },
            [](S& sensor) { QCOMPARE(sensor.values().measurementId, 0x3C2F6D73673E0D0AULL); });
    setting("SetBaseFreq", [](quint64 s) { return new SetBaseFreq(s, 400); },
            [](S& sensor) { QCOMPARE(sensor.values().baseFrequency, quint16(400)); });
    setting("SetTime", [](quint64 s) { return new SetTime(s, 123456); },
            [](S& sensor) { QCOMPARE(sensor.values().time, 123456u); });
    setting("SetRecStart", [](quint64 s) { return new SetRecStart(s, 5); },
            [](S& sensor) { QCOMPARE(sensor.values().state, quint8(S::StateRecording)); });
    // Ending a recording is refused while none runs, so the sensor is put into the recording state
    // first.
    setting("SetRecStop", [](quint64 s) { return new SetRecStop(s, 6); },
            [](S& sensor) { QCOMPARE(sensor.values().state, quint8(S::StateIdle)); },
            [](S& sensor) { sensor.values().state = S::StateRecording; });
    setting("SetInactVal", [](quint64 s) { return new SetInactVal(s, 77); },
            [](S& sensor) { QCOMPARE(sensor.values().inactivity, 77u); });
    setting("SetMotionIRQ", [](quint64 s) { return new SetMotionIRQ(s, 78); },
            [](S& sensor) { QCOMPARE(sensor.values().motionIrq, 78u); });
    setting("SetIdleOffTime", [](quint64 s) { return new SetIdleOffTime(s, 9); },
            [](S& sensor) { QCOMPARE(sensor.values().idleOffTime, quint8(9)); });
    // Looks at the last of the four times, which would be wrong if a byte before it were lost or
    // shifted.
    setting("SetHrTimes", [](quint64 s) { return new SetHrTimes(s, 1, 2, 3, 4); },
            [](S& sensor) { QCOMPARE(sensor.values().hrTimes[3], quint8(4)); });
    setting("SetBtleAddress", [](quint64 s) { return new SetBtleAddress(s, 0xBEEF); },
            [](S& sensor) { QCOMPARE(sensor.values().btleAddress, 0xBEEFULL); });
    setting("SetFeatures", [](quint64 s) { return new SetFeatures(s, 0x30); },
            [](S& sensor) { QCOMPARE(sensor.values().features, 0x30ULL); });
    // A feature is addressed by its bit number: switching on feature 6 gives 1 << 6 = 0x40, with
    // the other bits still clear on a fresh sensor.
    setting("SetFeature", [](quint64 s) { return new SetFeature(s, 6, 1); },
            [](S& sensor) { QCOMPARE(sensor.values().features, 0x40ULL); });
    setting("SetDeviceColor", [](quint64 s) { return new SetDeviceColor(s, 0x123456); },
            [](S& sensor) { QCOMPARE(sensor.values().colour, 0x123456u); });
    setting("SetPowerMan", [](quint64 s) { return new SetPowerMan(s, SetPowerMan::BIKE_POWER_MANAGER); },
            [](S& sensor) { QCOMPARE(sensor.values().powerManager, quint16(1)); });
    setting("Reboot", [](quint64 s) { return new Reboot(s, 1); },
            [](S& sensor) { QCOMPARE(sensor.values().lastRebootMode, quint16(1)); });
    setting("AddTrack", [](quint64 s) { return new AddTrack(s, 0x0103, 2, 1, 5); },
            [](S& sensor) {
                QCOMPARE(sensor.values().tracks.size(), 1);
                QCOMPARE(sensor.values().tracks.at(0).downSampling, quint16(2));
            });
    setting("ResetTracks", [](quint64 s) { return new ResetTracks(s); },
            [](S& sensor) { QVERIFY(sensor.values().tracks.isEmpty()); },
            [](S& sensor) { sensor.values().tracks.append({ 1, 1, 1, 0 }); });
    setting("StoreSettings", [](quint64 s) { return new StoreSettings(s); },
            [](S& sensor) { QVERIFY(sensor.values().settingsStored); });
    setting("StreamPing", [](quint64 s) { return new StreamPing(s); },
            [](S& sensor) { QCOMPARE(sensor.values().streamPings, 1); });
    setting("StartBtleScan", [](quint64 s) { return new StartBtleScan(s); },
            [](S& sensor) { QCOMPARE(sensor.values().btleScans, 1); });
    setting("PowerOff", [](quint64 s) { return new PowerOff(s); },
            [](S& sensor) { QCOMPARE(sensor.values().powerOffs, 1); });
    setting("DeleteMeasurements", [](quint64 s) { return new DeleteMeasurements(s); },
            [](S& sensor) { QCOMPARE(sensor.flash().writtenPages(), 0); });
    // First and last address are the same, which makes a range of one block. pagesOverThePty()
    // covers a range of several.
    setting("DeleteFlashBlock one block", [](quint64 s) { return new DeleteFlashBlock(s, FlashAddress(0, 2, 0), FlashAddress(0, 2, 0)); },
            [](S& sensor) { QCOMPARE(sensor.flash().writtenPages(), 0); });
    // The page has to be in flash before the command asks about it. Its 2048 bytes hold their own
    // offset modulo 256, so byte 255 is 0xFF and byte 256 is 0 again.
    setting("GetFlashPageTest", [](quint64 s) { return new GetFlashPageTest(s, FlashAddress(0, 9, 3), FlashAddress(0, 9, 3)); },
            nullptr, [](S& sensor) {
                QByteArray page(2048, 0);
                for (int i = 0; i < page.size(); ++i)
                    page[i] = char(i);
                sensor.flash().writePage(SimFlash::pageNumber(0, 9, 3), page);
            });
    setting("TestMessage", [](quint64 s) { return new TestMessage(s, "<GetState>", "<SndState>", QByteArray(), 1); }, nullptr);
}

// Sends the row's message and checks that it finished, did not fail and left no retry timer
// running, then compares the signal's value or the sensor's state.
void TestSensorSim::roundTrip()
{
    QFETCH(MessageFactory, make);
    QFETCH(SensorStep, prepare);
    QFETCH(QByteArray, signal);
    QFETCH(QVariant, value);
    QFETCH(SensorStep, verify);

    prepare(*m_sensor);
    // The serial query binds the link first, as the interface manager does.
    GetSerial query(m_server->slavePath());
    QVERIFY(m_client->exchange(query));
    QCOMPARE(query.getDeviceSerial(), m_sensor->values().serial);

    // The message is made here and not in the table, because its serial is known only once the
    // query has been answered. The scoped pointer deletes it even when a check returns early.
    QScopedPointer<Message> message(make(query.getDeviceSerial()));
    QSignalSpy done(message.data(), &Message::messageDone);
    QScopedPointer<QSignalSpy> got;
    if (!signal.isEmpty()) {
        const QMetaMethod method = signalNamed(message.data(), signal);
        QVERIFY(method.isValid());
        // The spy wants the text that SIGNAL() produces, which is the signature with a "2" in
        // front. Putting it together by hand allows a signal chosen at run time.
        got.reset(new QSignalSpy(message.data(), QByteArray("2" + method.methodSignature()).constData()));
    }
    QVERIFY(m_client->exchange(*message));
    QVERIFY(message->isFinished());
    QVERIFY(!message->hasFailed());
    QVERIFY(!message->isRetryTimerActive());
    if (got) {
        QCOMPARE(got->count(), 1);
        const QVariantList args = got->at(0);
        QCOMPARE(args.at(0).toULongLong(), m_sensor->values().serial);
        QVariant actual = args.at(1);
        // The signal's argument may have another type than the table's value, an enum against an
        // int for example, so it is converted before the two variants are compared.
        QVERIFY(actual.convert(value.userType()));
        QCOMPARE(actual, value);
    }
    // A failed QCOMPARE inside this function returns from it alone, though the row still counts as
    // failed. It comes last so that no further step runs on after such a failure.
    verify(*m_sensor);
}

// A refusal is final: exchange() returns false, messageFailed comes once, and no retry timer is
// left that would send the refused command again.
void TestSensorSim::refusalsOverThePty()
{
    // Ending a recording that never started, and a command the sensor does not know.
    SetRecStop stop(m_sensor->values().serial, 1);
    InvalidMessage invalid(m_sensor->values().serial);
    // The casts give both pointers the same type, which a braced list needs when the loop deduces
    // its element type.
    for (Message* message : { static_cast<Message*>(&stop), static_cast<Message*>(&invalid) }) {
        QSignalSpy failed(message, &Message::messageFailed);
        QVERIFY(!m_client->exchange(*message));
        QCOMPARE(failed.count(), 1);
        QVERIFY(!message->isRetryTimerActive());
    }
}

// Each row lists the pieces in which the bytes reach the sensor and the single answer it must
// give. The answer carries the sequence number of its request.
void TestSensorSim::sensorFraming_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QByteArray>("answer");

    QTest::newRow("unknown command") << QList<QByteArray> { frame(1, "<Nope>") } << frame(1, "<NOK>", "\xEB");
    // Refused page requests are answered with "<NOK" and the code right behind it, without the
    // closing bracket that the other commands get. The expected bytes have to keep this
    // difference.
    QTest::newRow("page request too short") << QList<QByteArray> { frame(2, "<GetFlashPage>", "\x00\x00\x01") }
                                            << frame(2, "<NOK", "\xF2");
    // Pages 0x500 to 0x528, both included: 0x528 - 0x500 = 40, so 41 pages, one more than the 40
    // that pagesOverThePty() fetches in one exchange.
    QTest::newRow("41 pages at once") << QList<QByteArray> { frame(3, "<GetFlashPages>", QByteArray::fromHex("0000050000000528")) }
                                      << frame(3, "<NOK", "\xF4");
    QTest::newRow("invalid page address") << QList<QByteArray> { frame(4, "<GetFlashPage>", QByteArray::fromHex("02000000")) }
                                          << frame(4, "<NOK", "\xF4");
    QTest::newRow("block address invalid") << QList<QByteArray> { frame(5, "<DeleteBlock>", QByteArray::fromHex("00100000")) }
                                           << frame(5, "<NOK>", "\xF4");
    QTest::newRow("base frequency 0") << QList<QByteArray> { frame(6, "<SetBaseFreq>", QByteArray(2, '\0')) }
                                      << frame(6, "<NOK>", "\xFD");
    // The frame holds the end marker twice, first as argument and then as its real end. A sensor
    // that stopped at the first would see an empty argument and have bytes left over.
    QTest::newRow("argument holding the end marker") << QList<QByteArray> { frame(7, "<SetMeasID>", "</msg>\r\n") }
                                                     << frame(7, "<OK>");
    // Both markers and the tag are cut across reads, with two stray bytes in front. The sensor has
    // to drop what precedes the start marker and collect the rest until the frame is whole. The 2
    // in the answer is the idle state.
    QTest::newRow("split with garbage") << QList<QByteArray> { "zz<ms", "g>", QByteArray(1, '\x08') + "<GetSt", "ate></msg>", "\r\n" }
                                        << frame(8, "<SndState>", "\x02");
}

// The sensor answers within receive(), so the spy can be read straight after the loop. The count
// matters as much as the bytes: an unfinished frame must not draw an answer of its own.
void TestSensorSim::sensorFraming()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QByteArray, answer);
    SimulatedSensor sensor;
    QSignalSpy sent(&sensor, &SimulatedSensor::send);
    for (const QByteArray& read : reads)
        sensor.receive(read);
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.at(0).at(0).toByteArray(), answer);
}

// Features 4 and 5 switch the live stream. It starts when the first of them goes on, continues
// while either is on, and ends when the last goes off.
void TestSensorSim::liveSourceStreamsWhileALiveFeatureIsOn()
{
    SimulatedSensor sensor;
    SimRecording recording;
    QVERIFY(recording.parseTracks(QStringLiteral("528:4"), nullptr));
    recording.durationSeconds = 60;
    QVERIFY(sensor.setLiveSource(recording, 1, 1));
    QByteArray streamed;
    // Command answers and stream data leave through the same signal. Answers start with "<msg>",
    // so whatever does not is collected as stream.
    connect(&sensor, &SimulatedSensor::send, this, [&streamed](const QByteArray& bytes) {
        if (!bytes.startsWith("<msg>"))
            streamed += bytes;
    });
    // The serial goes into the recording before its header is built, because the stream is
    // expected to announce the sensor that sends it.
    const QByteArray header = [&] {
        recording.deviceSerial = sensor.values().serial;
        return recording.header();
    }();
    const auto feature = [&sensor](quint8 number, quint8 on) {
        sensor.receive(frame(1, "<SetFeature>", QByteArray(1, char(number)) + char(on)));
    };

    // Commands of any other kind start nothing.
    sensor.receive(frame(1, "<GetSerial>"));
    feature(6, 0);
    // Runs the event loop for a moment, so that packets of a stream started by mistake would show
    // up before the check.
    QTest::qWait(20);
    QVERIFY(!sensor.isStreaming() && streamed.isEmpty());

    // Bluetooth on: the header first, then packets; USB on as well and Bluetooth off again change
    // nothing; both off stop the stream.
    feature(5, 1);
    QVERIFY(sensor.isStreaming());
    // The header must be there as soon as the command returns. The packets come later, while the
    // next check runs the event loop.
    QVERIFY(streamed.startsWith(header));
    QTRY_VERIFY(streamed.size() > header.size() + 20);
    feature(4, 1);
    feature(5, 0);
    QVERIFY(sensor.isStreaming());
    // A second header would mean that the change from one feature to the other had restarted the
    // stream.
    QCOMPARE(streamed.count(header), 1);
    feature(4, 0);
    QVERIFY(!sensor.isStreaming());

    // The feature word switches it too, header first again.
    streamed.clear();
    // The word is 0x10 = 1 << 4, so feature 4 alone is on. The buffer was emptied before, so the
    // header found below belongs to the new stream.
    sensor.receive(frame(2, "<SetFeatures>", QByteArray::fromHex("0000000000000010")));
    QVERIFY(sensor.isStreaming());
    QVERIFY(streamed.startsWith(header));
    sensor.receive(frame(3, "<SetFeatures>", QByteArray(8, '\0')));
    QVERIFY(!sensor.isStreaming());
}

// Both messages here work through several requests with one object: an upload of a whole block in
// two exchanges, then a deletion of three blocks.
void TestSensorSim::pagesOverThePty()
{
    const quint64 serial = m_sensor->values().serial;
    UploadDataPages upload(serial, 5, FlashAddress(0, 10, 0), FlashAddress(0, 10, 63));
    QSignalSpy pages(&upload, &UploadDataPages::uploadPageDone);
    QSignalSpy done(&upload, &UploadDataPages::uploadDone);
    // Pages 0 to 63 of block 10 are 64 pages: 40 in this exchange and the remaining 24 in the
    // next.
    QVERIFY(m_client->exchange(upload, 40));
    QVERIFY(upload.isDone());
    QVERIFY(m_client->exchange(upload, 24));
    QCOMPARE(pages.count(), 64);
    QCOMPARE(done.count(), 1);

    DeleteFlashBlock deletion(serial, FlashAddress(0, 5, 0), FlashAddress(0, 7, 0));
    // Created after the upload, so that it counts the commands of the deletion alone.
    QSignalSpy handled(m_sensor, &SimulatedSensor::commandHandled);
    // One exchange deletes one block, so blocks 5, 6 and 7 take three. The limit of 10 ends the
    // loop should the message never finish.
    while (!deletion.isFinished() && handled.count() < 10)
        QVERIFY(m_client->exchange(deletion));
    QCOMPARE(handled.count(), 3);
}

void TestSensorSim::droppedAnswerIsRetried()
{
    SimulatedSensor::Faults faults;
    // Answers 2, 4 and so on are dropped. No serial query is sent in this test: it would take the
    // first place in the count, and the first voltage query would lose its answer instead.
    faults.dropEveryNthAnswer = 2;
    m_sensor->setFaults(faults);
    GetBatVoltage first(m_sensor->values().serial);
    QVERIFY(m_client->exchange(first));

    // The second answer is dropped: the message times out, is sent again and then answered.
    GetBatVoltage second(m_sensor->values().serial);
    // A loaded machine may let the timer fire more than once before the check: one is enough.
    second.setRetryTime(250);
    QSignalSpy timeouts(&second, &Message::messageTimeout);
    // Written directly, with the timer started by hand, because exchange() waits for an answer and
    // this one is dropped.
    QVERIFY(m_client->write(second.composeMessage()));
    second.startRetryTimer();
    QTRY_VERIFY(timeouts.count() >= 1);
    second.setSkipNumbering(true);
    // This draws the third answer, which is not a multiple of two and so gets through.
    QVERIFY(m_client->exchange(second));
    QVERIFY(second.isFinished());
}

void TestSensorSim::disconnectAfterPages()
{
    SimulatedSensor::Faults faults;
    faults.disconnectAfterPages = 5;
    m_sensor->setFaults(faults);
    QSignalSpy closed(m_server, &PtyServer::closed);
    UploadDataPages upload(m_sensor->values().serial, 5, FlashAddress(0, 10, 0), FlashAddress(0, 10, 63));
    QSignalSpy pages(&upload, &UploadDataPages::uploadPageDone);
    // The result is not checked, since the terminal closes in the middle of the exchange. The
    // counts below tell the outcome: 5 of the 40 pages arrived and the message is still
    // unfinished.
    m_client->exchange(upload, 40);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(pages.count(), 5);
    QVERIFY(!upload.isFinished());
}

void TestSensorSim::recordingTableAndCorruptCrc()
{
    // Makes the shortest possible recording, by setting an id, starting and ending, then returns
    // the first table entry, read from page 0 of block 1.
    auto tableEntry = [](SimulatedSensor& sensor) {
        sensor.receive(frame(1, "<SetMeasID>", QByteArray::fromHex("00000000000000aa")));
        sensor.receive(frame(2, "<SetRecStart>", QByteArray(4, '\0')));
        sensor.receive(frame(3, "<SetRecEnd>", QByteArray(4, '\0')));
        return sensor.flash().readPage(SimFlash::pageNumber(0, 1, 0)).left(SimFlash::TableEntrySize);
    };
    SimulatedSensor good;
    const QByteArray entry = tableEntry(good);
    // Layout of an entry: bytes 0 to 7 the id, 8 to 11 an address, 12 and 13 the CRC of those
    // twelve bytes, 14 to 17 a second address, 18 and 19 the CRC of these four.
    QCOMPARE(entry.left(12), QByteArray::fromHex("00000000000000aa" "00000400"));
    // The bytes are made unsigned before they are combined. With a signed char, a low byte of 0xF4
    // would widen to a negative number and overwrite the high byte with ones.
    QCOMPARE(quint16(quint8(entry.at(12)) << 8 | quint8(entry.at(13))), Crc16::arc(entry.left(12)));
    QCOMPARE(entry.mid(14, 4), QByteArray::fromHex("00000400"));
    QCOMPARE(quint16(quint8(entry.at(18)) << 8 | quint8(entry.at(19))), Crc16::arc(entry.mid(14, 4)));

    SimulatedSensor faulty;
    SimulatedSensor::Faults faults;
    // With 1 each CRC counts as the nth, so already the first one in the entry must be wrong.
    faults.corruptEveryNthCrc = 1;
    faulty.setFaults(faults);
    const QByteArray bad = tableEntry(faulty);
    QVERIFY(quint16(quint8(bad.at(12)) << 8 | quint8(bad.at(13))) != Crc16::arc(bad.left(12)));
}

// Gives the Unix time that many seconds from now as four big-endian bytes, the form in which the
// sensor takes a start or stop time. A negative number lies in the past.
static QByteArray seconds(qint64 fromNow)
{
    QByteArray bytes(4, 0);
    qToBigEndian(quint32(QDateTime::currentSecsSinceEpoch() + fromNow), bytes.data());
    return bytes;
}

void TestSensorSim::recordsOnTime_data()
{
    // The window's stop and start in seconds from when the row runs, then what follows it.
    QTest::addColumn<int>("stop");
    QTest::addColumn<int>("start");
    QTest::addColumn<QList<QByteArray>>("after");
    // The states the sensor must pass through in this order: 3 is waiting, 4 recording and 2 idle.
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<bool>("records");

    // The stop of a setup comes before its start: the sensor waits, records, then is idle.
    QTest::newRow("window ahead") << 4 << 2 << QList<QByteArray>() << QList<int> { 3, 4, 2 } << true;
    // The start has passed but the stop is still ahead, so the sensor records at once without a
    // waiting state.
    QTest::newRow("started already") << 2 << -5 << QList<QByteArray>() << QList<int> { 4, 2 } << true;
    QTest::newRow("window passed") << -1 << -5 << QList<QByteArray>() << QList<int> { 2 } << false;
    // The payload is a feature number and its new value: 0x10 is feature 16, which makes the
    // sensor keep to a time window, and 00 switches it off. The waiting window must then be
    // dropped.
    QTest::newRow("feature off while waiting") << 4 << 2 << QList<QByteArray> { frame(6, "<SetFeature>", QByteArray::fromHex("1000")) }
                                               << QList<int> { 2 } << false;
    QTest::newRow("record switch off while waiting") << 4 << 2 << QList<QByteArray> { frame(6, "<SetFeature>", QByteArray::fromHex("0600")) }
                                                     << QList<int> { 2 } << false;
    // Bits 16 to 19 of 0xc0802402 are clear, so writing the whole word switches feature 16 off as
    // well.
    QTest::newRow("features word without it") << 4 << 2 << QList<QByteArray> { frame(6, "<SetFeatures>", QByteArray::fromHex("ffffffffc0802402")) }
                                              << QList<int> { 2 } << false;
}

void TestSensorSim::recordsOnTime()
{
    QFETCH(int, stop);
    QFETCH(int, start);
    QFETCH(QList<QByteArray>, after);
    QFETCH(QList<int>, states);
    QFETCH(bool, records);

    // Feature 16 goes on before the times are sent. The end is sent ahead of the start and must
    // still be accepted, which the answers are checked for below.
    const QList<QByteArray> frames = QList<QByteArray> { frame(2, "<SetFeature>", QByteArray::fromHex("1001")),
                                                         frame(3, "<SetMeasID>", QByteArray::fromHex("00000000000000aa")),
                                                         frame(4, "<SetRecEnd>", seconds(stop)),
                                                         frame(5, "<SetRecStart>", seconds(start)) }
            + after;
    SimulatedSensor sensor;
    sensor.values().baseFrequency = 20;
    SimulatedSensor::Track pressure;
    pressure.id = 528;
    pressure.componentWidths = { 4 };
    sensor.values().tracks = { pressure };
    QSignalSpy answers(&sensor, &SimBytePeer::send);
    for (const QByteArray& bytes : qAsConst(frames))
        sensor.receive(bytes);
    QCOMPARE(answers.count(), frames.size());
    for (const QList<QVariant>& answer : qAsConst(answers))
        QVERIFY(answer.at(0).toByteArray().contains("<OK>"));
    // Waits for the states one after another. The timeout of 5 s per state is longer than the
    // furthest time in the table, 4 s ahead.
    for (int state : qAsConst(states))
        QTRY_COMPARE_WITH_TIMEOUT(int(sensor.values().state), state, 5000);
    // Nothing more happens once the window is over.
    QTest::qWait(3 * SimulatedSensor::WindowPollMs);
    QCOMPARE(int(sensor.values().state), int(SimulatedSensor::StateIdle));
    QCOMPARE(sensor.heldRecordings().size(), records ? 1 : 0);
    if (!records)
        return;
    const SimRecording& recording = sensor.heldRecordings().last();
    QCOMPARE(recording.measurementId, 0xAAULL);
    // Both windows that record are about 2 s long. Whole seconds and the polling of the window may
    // move either end, hence 1 to 3.
    QVERIFY(recording.durationSeconds >= 1 && recording.durationSeconds <= 3);
    QCOMPARE(recording.tracks.size(), 1);
    QCOMPARE(recording.tracks.at(0).id, quint16(528));
    const QByteArray entry = sensor.flash().readPage(SimFlash::pageNumber(0, 1, 0)).left(SimFlash::TableEntrySize);
    QCOMPARE(entry.left(8), QByteArray::fromHex("00000000000000aa"));
    // The data area begins with the recording's own header, so flash and held recording must
    // describe the same tracks.
    QCOMPARE(sensor.flash().readPage(SimFlash::FirstDataPage).left(recording.header().size()), recording.header());
    QTemporaryDir folder;
    QString error;
    QVERIFY2(recording.writeCsv(folder.filePath("aa.csv"), &error), qPrintable(error));
    // Counts line ends: at least one line for each sample of the single track.
    QVERIFY(recording.csv().count('\n') >= int(recording.sampleCount()));
}

void TestSensorSim::recordingStatesWhatAHostKeeps()
{
    SimRecording recording;
    // Three tracks, the first marked invisible by its trailing "i". Their order here gives the
    // track numbers 0 to 2 used below.
    QVERIFY(recording.parseTracks(QStringLiteral("272:2:1:2:i,32970:2,1552:2"), nullptr));
    recording.durationSeconds = 20;
    QCOMPARE(recording.sentTracks(), 2);

    // The invisible track is announced with width 0 and the record bits count the sent tracks.
    const QByteArray header = recording.header();
    // The track entries are six bytes each and start at offset 30, with the width as third byte:
    // offsets 32, 38 and 44 must hold 0, 2 and 2.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(int(quint8(header.at(20 + 10 + 6 * i + 2))), i == 0 ? 0 : 2);
    const QByteArray record = recording.record(7);
    // The two low bits stand for the two sent tracks. If the invisible one counted as well, three
    // bits would be set, 0x0007.
    QCOMPARE(record.left(2), QByteArray::fromHex("0003"));
    QCOMPARE(record.size(), 2 + 2 + 4 + 2 + 2 + 2);

    // Counts as the sensor sends them, a few faulty ones above 1000 that a host keeps as 1000; the
    // belt's values unsigned over their whole width.
    int capped = 0;
    bool highBelt = false;
    for (quint32 n = 0; n < recording.sampleCount(); ++n) {
        const qint64 count = recording.componentValue(1, 0, n);
        QVERIFY(count >= 0 && count < 1100);
        // A count of 1040, for example, is sent as it is but must be stored as 1000.
        QCOMPARE(recording.storedValue(1, 0, n), qMin<qint64>(count, 1000));
        capped += count > 1000 ? 1 : 0;
        const qint64 belt = recording.componentValue(2, 0, n);
        QVERIFY(belt >= 0 && belt <= 0xFFFF);
        // Above 0x7FFF a two-byte value would turn negative if read as signed, so at least one
        // such value has to occur.
        highBelt = highBelt || belt > 0x7FFF;
    }
    // Makes sure that the samples contained both special cases; otherwise the loop could pass
    // without having tried them.
    QVERIFY(capped > 0 && highBelt);
    const QStringList lines = recording.csv().split('\n', Qt::SkipEmptyParts);
    // One title line and two lines per sample, one for each sent track. The empty piece after the
    // last line end is skipped.
    QCOMPARE(lines.size(), 1 + 2 * int(recording.sampleCount()));
    QVERIFY(!recording.csv().contains(QStringLiteral(",272,")));
}

void TestSensorSim::recordingLosesItsShareOfEachTrack()
{
    SimRecording recording;
    // The second track has a sample at one in five base samples only, so the two tracks lose
    // theirs at different places.
    QVERIFY(recording.parseTracks(QStringLiteral("272:2,304:2:5"), nullptr));
    recording.durationSeconds = 10;
    recording.lossPercent = 20;
    QVERIFY(recording.isValid());
    // Every fifth sample of each track, counted in the track's own samples.
    QVERIFY(recording.hasSample(0, 3) && !recording.hasSample(0, 4) && recording.hasSample(0, 5));
    // This track's own samples lie at 0, 5, 10, 15 and 20. The fifth of them, at 20, is the lost
    // one.
    QVERIFY(recording.hasSample(1, 15) && !recording.hasSample(1, 20) && recording.hasSample(1, 25));
    int kept[2] = { 0, 0 };
    for (quint32 n = 0; n < recording.sampleCount(); ++n) {
        for (int track = 0; track < 2; ++track)
            kept[track] += recording.hasSample(track, n) ? 1 : 0;
    }
    // The 1000 base samples of 10 s lose a fifth, which leaves 800. The second track has 1000 / 5
    // = 200 samples and keeps 160.
    QCOMPARE(kept[0], 800);
    QCOMPARE(kept[1], 160);
    // Sample 4: the acceleration sample is lost and the magnetometer has none there, so no record.
    QVERIFY(recording.record(4).isEmpty());
    QCOMPARE(recording.csv().count(QStringLiteral(",272,")), 800);
    // A percentage above 100 makes the whole recording invalid.
    recording.lossPercent = 101;
    QVERIFY(!recording.isValid());
}

void TestSensorSim::footSensorsRecordARunnersContacts_data()
{
    QTest::addColumn<int>("frequency");
    QTest::newRow("1000 Hz, as a running kit records") << 1000;
    QTest::newRow("100 Hz") << 100;
}

// Records the same run with two sensors, checks each foot's tracks on their own, then puts the
// contacts of both on one time line to check that the feet alternate.
void TestSensorSim::footSensorsRecordARunnersContacts()
{
    QFETCH(int, frequency);
    // The two foot sensors of one run: the host gives them their colours and the same id.
    struct Contact
    {
        quint32 end;
        int foot;
        qint64 length;
    };
    // Collects plain values from both sensors, since each sensor and the recording it holds are
    // gone at the end of its round.
    QVector<Contact> contacts;
    for (int foot = 0; foot < 2; ++foot) {
        SimulatedSensor sensor;
        sensor.values().serial = 0x7a1001 + quint64(foot);
        sensor.values().colour = foot == 0 ? 0x00FF22 : SimulatedSensor::RightFootColour;
        SimRecording recording;
        // The order fixes the track numbers below: 0 is the contact time, 1 its time stamp and 2
        // the contact state.
        QVERIFY(recording.parseTracks(QStringLiteral("32788:2,32790:4,32789:2"), nullptr));
        recording.baseFrequency = quint16(frequency);
        recording.durationSeconds = 20;
        recording.measurementId = 0x7a;
        QString error;
        QVERIFY2(sensor.holdRecording(recording, &error), qPrintable(error));
        const SimRecording& held = sensor.heldRecordings().last();
        int ends = 0;
        for (quint32 n = 0; n < held.sampleCount(); ++n) {
            // Contact time and its time stamp where a contact ends; the state where it begins and ends.
            const bool end = held.hasSample(0, n);
            QCOMPARE(held.hasSample(1, n), end);
            // The state is recorded at changes only: 0 where a contact ends, 1 at any other sample
            // that has one, which is a landing.
            if (held.hasSample(2, n))
                QCOMPARE(held.componentValue(2, 0, n), end ? 0 : 1);
            if (!end)
                continue;
            ++ends;
            QCOMPARE(held.componentValue(1, 0, n), qint64(n));
            const qint64 length = held.componentValue(0, 0, n);
            // Going back by the contact's length must lead to its landing: a contact of 200
            // samples that ends at 250 has to show state 1 at 50.
            QVERIFY(held.hasSample(2, n - quint32(length)));
            QCOMPARE(held.componentValue(2, 0, n - quint32(length)), 1);
            contacts.append({ n, foot, length });
        }
        // About 20 s / 0.7 s of contacts, one step in two.
        QVERIFY2(ends >= 12 && ends <= 35, qPrintable(QString::number(ends)));
    }
    // Sorting by end brings the contacts of both feet into the order in which they happened.
    std::sort(contacts.begin(), contacts.end(), [](const Contact& a, const Contact& b) { return a.end < b.end; });
    // Turns milliseconds into samples: 150 ms are 150 samples at 1000 Hz and 15 at 100 Hz. The
    // checks allow one sample more or less for rounding.
    const auto samples = [frequency](int ms) { return qint64(ms) * frequency / 1000; };
    for (int i = 0; i < contacts.size(); ++i) {
        const Contact& c = contacts.at(i);
        QVERIFY2(c.length >= samples(150) - 1 && c.length <= samples(300) + 1, qPrintable(QString::number(c.length)));
        if (i == 0)
            continue;
        // The feet take turns; a flight lies between one foot's lift and the other's landing.
        QCOMPARE(c.foot, 1 - contacts.at(i - 1).foot);
        // From the previous lift to this landing. With an end at 550, a length of 200 and the
        // previous end at 250, that is 100 samples. The signed type lets overlapping contacts come
        // out negative and fail.
        const qint64 flight = qint64(c.end) - c.length - qint64(contacts.at(i - 1).end);
        QVERIFY2(flight >= samples(80) - 1 && flight <= samples(150) + 1, qPrintable(QString::number(flight)));
    }
}

void TestSensorSim::programAnswersSerialQuery()
{
    const QString program = QStringLiteral(VARNEL_BINARY_DIR "/tools/varnel-sensorsim");
    if (!QFileInfo::exists(program))
        QSKIP("varnel-sensorsim is not built");
    QProcess process;
    process.start(program, { "--pty", "--serial", "c0ffee01" });
    QVERIFY(process.waitForStarted());
    // The program prints the path of its terminal as its first line. Waiting here also runs the
    // event loop, through which the process's output arrives.
    QTRY_VERIFY(process.canReadLine());
    const QString path = QString::fromLocal8Bit(process.readLine()).trimmed();
    QVERIFY(path.startsWith("/dev/"));

    PtyClient client(path);
    QVERIFY(client.isOpen());
    GetSerial query(path);
    QVERIFY(client.write(query.composeMessage()));
    // The other process answers: wait without an event loop of our own.
    QVERIFY(query.parseBuffer(client.readFrames(1)));
    QCOMPARE(query.getDeviceSerial(), 0xC0FFEE01ULL);
    // It presents the sensor type of the edition this tree builds, so that the edition lists it.
    GetFirmware firmware(0xC0FFEE01ULL);
    QVERIFY(client.write(firmware.composeMessage()));
    QVERIFY(firmware.parseBuffer(client.readFrames(1)));
    const QString type = Helper::getEditionShortCode(VARNEL_EDITION_VALUE);
    // The type follows twelve other characters: "200101120000K1MB" gives "K1MB", which is also
    // expected when the edition has no short code.
    QCOMPARE(firmware.getFirmwareRevision().mid(12), type == "NONE" ? QStringLiteral("K1MB") : type);
    process.terminate();
    QVERIFY(process.waitForFinished());
}

void TestSensorSim::programSaysWhyNoHostAcceptsTheBridge()
{
    const QString program = QStringLiteral(VARNEL_BINARY_DIR "/tools/varnel-sensorsim");
    if (!QFileInfo::exists(program))
        QSKIP("varnel-sensorsim is not built");
    // Ports just given up: nothing listens there.
    QTcpServer data, heartbeat;
    // Both servers listen at the same time, so the system has to give them two different free
    // ports.
    QVERIFY(data.listen(QHostAddress::LocalHost) && heartbeat.listen(QHostAddress::LocalHost));
    const QString dataPort = QString::number(data.serverPort());
    const QString heartbeatPort = QString::number(heartbeat.serverPort());
    data.close();
    heartbeat.close();
    QProcess process;
    process.start(program, { "--bridge", "127.0.0.1", "--bridge-data-port", dataPort, "--bridge-heartbeat-port",
                             heartbeatPort });
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(process.readAllStandardError());
    // The message must name the settings that make a host listen, the settings file and the port
    // that was tried, so that the user can act on it.
    QVERIFY2(said.contains("Network/WifiReceiverActive=true") && said.contains("Interfaces/AutoConnectWifi=true")
                 && said.contains("Varnel.ini") && said.contains(dataPort),
             qPrintable(said));
}

// The tests need an event loop for timers and terminal traffic but no display, so they run without
// a GUI application.
QTEST_GUILESS_MAIN(TestSensorSim)
#include "tst_sensorsim.moc"
