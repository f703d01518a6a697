/*
 * Plays the sensor's side of a framed command protocol over a simulated flash. receive() collects
 * bytes, takeFrame() cuts them into frames, and dispatch() looks up the tag in a table and calls
 * its handler, which reads or changes m_values and replies through answer() or refuse().
 * Recordings reach the flash ready made through holdRecording() or are generated when a recording
 * ends, and page commands read them back. Timers drive live streaming, paced page windows and
 * recording by the clock. The injected faults act at fixed points on this path.
 */
#include "simulatedsensor.h"

#include <QDateTime>
#include <QtEndian>

namespace {

const QByteArray kStart("<msg>");
const QByteArray kEnd("</msg>\r\n");
// A frame is the 5-byte start marker, one sequence byte at position 5, the tag from position 6,
// its arguments and the end marker.
constexpr int kTagPos = 6;
// Counted from the '<' up to, but without, the closing '>'.
constexpr int kMaxTagLength = 40;

// Refusal codes of the sensor.
enum : qint8 {
    // No code is 0: beginRecording() and endRecording() return 0 for success, and their callers
    // test the result as a condition.
    AlreadyRecording = -1,
    PartlyFailed = -2,
    BaseFrequencyInvalid = -3,
    NotSampling = -4,
    TrackNotAdded = -5,
    TrackDataNotAvailable = -11,
    FlashAddressInvalid = -12,
    IncorrectArgumentLength = -14,
    InvalidPowerManager = -17,
    DeviceNotIdle = -20,
    MessageNotUnderstood = -21,
};

// Reads a big-endian number, so the bytes 01 F4 give 500. It does not check the length: the
// handlers rely on dispatch() calling them only with as many argument bytes as the command table
// states.
template <typename T>
T get(const QByteArray& args, int offset)
{
    return qFromBigEndian<T>(args.constData() + offset);
}

// The counterpart of get() for payloads: a quint16 of 500 becomes the bytes 01 F4.
template <typename T>
QByteArray put(T value)
{
    QByteArray bytes(int(sizeof(T)), 0);
    qToBigEndian(value, bytes.data());
    return bytes;
}

}

SimulatedSensor::SimulatedSensor(QObject* parent)
    : SimBytePeer(parent)
{
    m_flash.addEvent(0, 1, 0);
    connect(&m_liveTimer, &QTimer::timeout, this, [this] {
        // The stream ends itself, either behind the last sample or once the connection was cut.
        if (m_disconnected || m_liveNext >= m_live.sampleCount()) {
            m_liveTimer.stop();
            return;
        }
        // In real time the records of the time passed are due, whatever the timer's delays.
        const qint64 due = m_liveRecordsPerTick == RealTime
                ? m_liveClock.elapsed() * m_live.baseFrequency / 1000 - qint64(m_liveNext)
                : m_liveRecordsPerTick;
        // In real time a tick can come too early: 5 ms at 100 Hz make 5 * 100 / 1000 = 0 records.
        // After 250 ms, 25 records are due in all, so with 20 already out this tick sends 5.
        if (due <= 0)
            return;
        qint64 samples = 0;
        const QByteArray packets =
                m_live.livePackets(m_liveNext, int(qMin<qint64>(due, m_live.sampleCount())), &samples);
        if (!packets.isEmpty())
            emit send(packets);
        m_liveSamplesSent += samples;
    });
    // Single shot, because sendNextPacedPage() starts it again after each page while pages are
    // left.
    m_pageTimer.setSingleShot(true);
    connect(&m_pageTimer, &QTimer::timeout, this, &SimulatedSensor::sendNextPacedPage);
    connect(&m_windowTimer, &QTimer::timeout, this, &SimulatedSensor::followRecordWindow);
}

// Gives the width in bytes of each vector component of a track. An <AddTrack> command carries no
// widths, so they have to follow from the id; track 320, for example, has four components of 4
// bytes. Unlisted ids count as one 2-byte value.
QVector<quint8> SimulatedSensor::componentWidthsOf(quint16 trackId)
{
    switch (trackId) {
    case 275: // accelerometer, gyroscope, magnetometer
    case 291:
    case 307:
        return { 2, 2, 2 };
    case 528: // pressure
    case SimGait::ContactTimeStampTrack: // the sample number of a contact's end
        return { 4 };
    case 320: // orientation quaternions of the motion chip (6 and 9 axes) and of its fusions: z, y, x, w
    case 321:
    case 384:
    case 385:
        return { 4, 4, 4, 4 };
    default:
        return { 2 };
    }
}

// One contact track is enough to make the whole recording a foot's. The device colour picks the
// side, and each colour other than RightFootColour means left. Callers do this before dataPages(),
// as the pages are built from the result.
void SimulatedSensor::stepAsFoot(SimRecording& recording) const
{
    for (const SimRecording::Track& track : qAsConst(recording.tracks)) {
        if (SimGait::isContactTrack(track.id)) {
            recording.stepAs(m_values.colour == RightFootColour ? SimGait::RightFoot : SimGait::LeftFoot);
            return;
        }
    }
}

void SimulatedSensor::plugBackIn()
{
    // The disconnect fault has to go too: m_pagesSent keeps its count, so the next page sent would
    // reach the limit again at once. Half-received input and pages still waiting belong to the old
    // connection.
    m_disconnected = false;
    m_faults.disconnectAfterPages = 0;
    m_pacedPages.clear();
    m_pageTimer.stop();
    m_input.clear();
}

bool SimulatedSensor::writesRecordCrc() const
{
    // Compares the first 12 characters of the firmware text as a number. Text that is no number
    // reads as 0 and means no CRC.
    return m_values.firmware.left(12).toULongLong() > Q_UINT64_C(170704000000);
}

// Puts a finished recording into flash as if the sensor had made it. The header takes the start
// page and the data pages follow: with start 100 and 5 data pages, the data lies on 101 to 105,
// stop is 105 and the next free page is 106. A startPage below 0 means the next free page.
bool SimulatedSensor::holdRecording(SimRecording recording, QString* error, RecordingEnd end, int startPage)
{
    recording.deviceSerial = m_values.serial;
    recording.recordCrc = writesRecordCrc();
    if (!recording.isValid(error))
        return false;
    stepAsFoot(recording);
    // A start page chosen by the caller may leave a gap but must not reach back into pages already
    // given out.
    const int lowest = m_recordings.isEmpty() ? SimFlash::FirstFreePage : m_nextFreePage;
    if (startPage >= 0 && startPage < lowest) {
        if (error)
            *error = QStringLiteral("start page %1 lies before the next free page %2").arg(startPage).arg(lowest);
        return false;
    }
    const QVector<QByteArray> pages = recording.dataPages();
    const int start = startPage >= 0 ? startPage : m_nextFreePage;
    const int stop = start + pages.size();
    // openRecording() stands last so that the table entry is made only when the sensor is not
    // recording and the last data page lies inside the flash.
    if (m_values.state == StateRecording || stop >= SimFlash::TotalPages
        || !m_flash.openRecording(recording.measurementId, start)) {
        if (error)
            *error = QStringLiteral("the recording does not fit the flash or the sensor is recording");
        return false;
    }
    m_flash.writePage(start, recording.header());
    for (int i = 0; i < pages.size(); ++i)
        m_flash.writePage(start + 1 + i, pages.at(i));
    m_flash.addEvent(m_values.time, 4, 1);
    // A recording left open gets neither a closed table entry nor a stop event, but its pages are
    // written and the page counters below still move past it.
    if (end == Closed) {
        m_flash.closeRecording(stop);
        m_flash.addEvent(m_values.time + recording.durationSeconds, 4, 0);
    }
    // From here on the sensor's own values describe this recording; <GetLastAddr>, for one,
    // reports its last data page.
    m_values.measurementId = recording.measurementId;
    m_values.baseFrequency = recording.baseFrequency;
    m_values.lastPage = stop;
    m_nextFreePage = stop + 1;
    m_recordings.append(recording);
    return true;
}

// Starts from the first sample on each call. The header goes out before the first tick can send
// packets, and the clock of real-time mode starts just before it.
bool SimulatedSensor::startLiveStream(SimRecording recording, int intervalMs, int recordsPerTick, QString* error)
{
    recording.deviceSerial = m_values.serial;
    recording.recordCrc = writesRecordCrc();
    if (!recording.isValid(error))
        return false;
    m_live = recording;
    m_liveNext = 0;
    // RealTime is a marker and has to pass unchanged. Other values are raised to at least 1, since
    // with 0 records due each tick would return early and the stream would never end.
    m_liveRecordsPerTick = recordsPerTick == RealTime ? RealTime : qMax(1, recordsPerTick);
    m_liveClock.start();
    emit send(m_live.header());
    m_liveTimer.start(qMax(0, intervalMs));
    return true;
}

void SimulatedSensor::stopLiveStream()
{
    m_liveTimer.stop();
}

// Only stores the recording and its pace. Streaming begins when followLiveFeatures() sees a live
// feature go on, and startLiveStream() then fills in the serial and CRC setting afresh.
bool SimulatedSensor::setLiveSource(SimRecording recording, int intervalMs, int recordsPerTick, QString* error)
{
    recording.deviceSerial = m_values.serial;
    if (!recording.isValid(error))
        return false;
    m_liveSource = recording;
    m_hasLiveSource = true;
    m_liveSourceInterval = intervalMs;
    m_liveSourceRecords = recordsPerTick;
    return true;
}

void SimulatedSensor::followLiveFeatures(quint64 before)
{
    // Both live features act as one switch. Turning the second on while the first is on changes
    // nothing, so a running stream is not restarted; it stops only when both are off.
    constexpr quint64 liveMask = (quint64(1) << LiveUsbFeature) | (quint64(1) << LiveBtFeature);
    const bool was = before & liveMask;
    const bool is = m_values.features & liveMask;
    if (!m_hasLiveSource || was == is)
        return;
    if (is)
        startLiveStream(m_liveSource, m_liveSourceInterval, m_liveSourceRecords);
    else
        stopLiveStream();
}

// Maps a tag, brackets included, to its exact number of argument bytes, its handler and whether it
// is a page command, which is refused in another format. The byte counts must match what the
// handlers read: <AddTrack> has 14, for 8 of serial, 2 of id, 2 of down-sampling and one each for
// visibility and configuration.
const QHash<QByteArray, SimulatedSensor::Command>& SimulatedSensor::commands()
{
    static const QHash<QByteArray, Command> table {
        { "<GetSerial>", { 0, &SimulatedSensor::getSerial, false } },
        { "<GetFirmware>", { 0, &SimulatedSensor::getFirmware, false } },
        { "<GetLastAddr>", { 0, &SimulatedSensor::getLastAddress, false } },
        { "<GetBatVoltage>", { 0, &SimulatedSensor::getBatVoltage, false } },
        { "<GetIsCharging>", { 0, &SimulatedSensor::getIsCharging, false } },
        { "<GetChgCurrent>", { 0, &SimulatedSensor::getChgCurrent, false } },
        { "<GetState>", { 0, &SimulatedSensor::getState, false } },
        { "<GetFeatures>", { 0, &SimulatedSensor::getFeatures, false } },
        { "<GetDecaEUI>", { 0, &SimulatedSensor::getDecaEui, false } },
        { "<GetDecaNID>", { 0, &SimulatedSensor::getDecaNid, false } },
        { "<GetBtAddr>", { 0, &SimulatedSensor::getBtAddress, false } },
        { "<GetConnected>", { 0, &SimulatedSensor::getConnected, false } },
        { "<GetCurVal>", { 2, &SimulatedSensor::getCurrentValues, false } },
        { "<SetMeasID>", { 8, &SimulatedSensor::setMeasurementId, false } },
        { "<SetBaseFreq>", { 2, &SimulatedSensor::setBaseFrequency, false } },
        { "<SetTime>", { 4, &SimulatedSensor::setTime, false } },
        { "<SetRecStart>", { 4, &SimulatedSensor::setRecordStart, false } },
        { "<SetRecEnd>", { 4, &SimulatedSensor::setRecordStop, false } },
        { "<SetInactVal>", { 4, &SimulatedSensor::setInactivity, false } },
        { "<SetMotionIRQ>", { 4, &SimulatedSensor::setMotionIrq, false } },
        { "<SetIdleOffTime>", { 1, &SimulatedSensor::setIdleOffTime, false } },
        { "<SetHrTimes>", { 4, &SimulatedSensor::setHrTimes, false } },
        { "<SetBtleAddr>", { 8, &SimulatedSensor::setBtleAddress, false } },
        { "<SetFeatures>", { 8, &SimulatedSensor::setFeatures, false } },
        { "<SetFeature>", { 2, &SimulatedSensor::setFeature, false } },
        { "<SetDeviceColor>", { 4, &SimulatedSensor::setDeviceColour, false } },
        { "<SetPowerMan>", { 2, &SimulatedSensor::setPowerManager, false } },
        { "<Reboot>", { 2, &SimulatedSensor::reboot, false } },
        { "<AddTrack>", { 14, &SimulatedSensor::addTrack, false } },
        { "<ResetTracks>", { 0, &SimulatedSensor::resetTracks, false } },
        { "<StoreSettings>", { 0, &SimulatedSensor::storeSettings, false } },
        { "<StreamPing>", { 0, &SimulatedSensor::streamPing, false } },
        { "<StartBtleScan>", { 0, &SimulatedSensor::startBtleScan, false } },
        { "<PowerOff>", { 0, &SimulatedSensor::powerOff, false } },
        { "<DelMeas>", { 0, &SimulatedSensor::deleteMeasurements, false } },
        { "<DeleteBlock>", { 4, &SimulatedSensor::deleteBlock, false } },
        { "<GetFlashPage>", { 4, &SimulatedSensor::getFlashPage, true } },
        { "<GetFlashPages>", { 8, &SimulatedSensor::getFlashPages, true } },
    };
    return table;
}

void SimulatedSensor::setFaults(const Faults& faults)
{
    m_faults = faults;
    // The page CRCs are the flash's business, so this fault is passed on; the others are read from
    // m_faults where they act.
    m_flash.setCorruptCrcEvery(faults.corruptEveryNthCrc);
}

// Also called with no bytes by sendNextPacedPage(), to work through the commands that were held
// back during a paced window.
void SimulatedSensor::receive(const QByteArray& bytes)
{
    m_input.append(bytes);
    // A window still going out: the commands wait for it.
    if (!m_pacedPages.isEmpty())
        return;
    // The list of paced pages is tested again for each frame, because the command just run may
    // have started a window that the next ones must wait for.
    while (m_pacedPages.isEmpty() && takeFrame()) {
    }
    // A frame that never ends is dropped; a possible start of the next marker is kept.
    if (m_input.size() > ReceiveLimit)
        m_input = m_input.right(kStart.size() - 1);
}

// Takes at most one frame off the front of the input. True means that bytes were consumed and
// another call may find more; false means that more input is needed.
bool SimulatedSensor::takeFrame()
{
    const int s = m_input.indexOf(kStart);
    // The last 4 bytes may be the beginning of a marker that was split between two deliveries: of
    // "xx<ms", "x<ms" is kept.
    if (s < 0) {
        m_input = m_input.right(qMin(m_input.size(), kStart.size() - 1));
        return false;
    }
    m_input.remove(0, s);
    if (m_input.size() <= kTagPos)
        return false;
    const int close = m_input.indexOf('>', kTagPos);
    // While the '>' has not arrived, the bytes so far count as the tag, so an endless tag is
    // rejected without waiting for its end.
    const bool tagTooLong = (close < 0 ? m_input.size() : close) - kTagPos > kMaxTagLength;
    if (m_input.at(kTagPos) != '<' || tagTooLong) {
        // Not a frame: look for the next start marker.
        m_input.remove(0, 1);
        // True although no frame was run: with its first byte gone the false marker cannot match
        // again, and the caller searches on.
        return true;
    }
    if (close < 0)
        return false;

    const QByteArray tag = m_input.mid(kTagPos, close - kTagPos + 1);
    const quint8 sequence = quint8(m_input.at(kStart.size()));
    const int argsPos = close + 1;
    const auto command = commands().constFind(tag);
    const bool known = command != commands().constEnd();
    if (known) {
        // Arguments are binary: a known command ends exactly after its arguments.
        const int expectedEnd = argsPos + command->argumentLength;
        // The end marker is expected at one place only, so the same bytes inside binary arguments
        // do not cut the frame short. For <SetMeasID> the tag spans positions 6 to 16, the 8
        // argument bytes 17 to 24, and the marker must start at 25.
        if (m_input.size() >= expectedEnd + kEnd.size()
            && m_input.mid(expectedEnd, kEnd.size()) == kEnd) {
            const QByteArray args = m_input.mid(argsPos, command->argumentLength);
            // The frame must be gone before it is dispatched: a paced window of a single page ends
            // within its handler and calls receive() again, which would otherwise find the same
            // frame once more.
            m_input.remove(0, expectedEnd + kEnd.size());
            dispatch(sequence, tag, args, true);
            return true;
        }
    }
    // Reached by unknown commands, whose length nobody knows, and by known ones without a marker
    // at the expected place. The first end marker then closes the frame, and a wrong length is
    // left for dispatch() to refuse.
    const int e = m_input.indexOf(kEnd, argsPos);
    if (e < 0)
        return false;
    const QByteArray args = m_input.mid(argsPos, e - argsPos);
    m_input.remove(0, e + kEnd.size());
    dispatch(sequence, tag, args, !known || args.size() == command->argumentLength);
    return true;
}

// The injected faults come first, so they also catch a tag that is unknown or has arguments of the
// wrong length. An unknown command is then refused before its length matters, and a handler runs
// only with a complete set of arguments.
void SimulatedSensor::dispatch(quint8 sequence, const QByteArray& tag, const QByteArray& args, bool lengthOk)
{
    const auto command = commands().constFind(tag);
    if (!tag.isEmpty() && tag == m_faults.unansweredTag) {
        // Taken in, never answered.
    } else if (!tag.isEmpty() && tag == m_faults.refusedTag)
        refuse(sequence, m_faults.refusalCode, command != commands().constEnd() && command->pageCommand);
    else if (command == commands().constEnd())
        refuse(sequence, MessageNotUnderstood);
    else if (!lengthOk && command->pageCommand)
        refusePageRequest(sequence, IncorrectArgumentLength);
    else if (!lengthOk)
        refuse(sequence, IncorrectArgumentLength);
    else
        (this->*(command->handler))(sequence, args);
    // Emitted for each frame whatever became of it, refused and unanswered ones included. A
    // delayed <SetFeature> is reported here before its answer goes out.
    emit commandHandled(tag, args);
}

// The drop fault counts all answers, refusals and flash pages included: with a value of 3, the
// answers 3, 6 and 9 are lost. Live packets and the scan result are sent without passing here, so
// they are neither counted nor dropped.
void SimulatedSensor::answer(quint8 sequence, const char* tag, const QByteArray& payload)
{
    ++m_answers;
    if (m_faults.dropEveryNthAnswer > 0 && m_answers % m_faults.dropEveryNthAnswer == 0)
        return;
    QByteArray frame = kStart;
    frame.append(char(sequence));
    frame.append(tag);
    frame.append(payload);
    frame.append(kEnd);
    emit send(frame);
}

// The code travels as one signed byte, so -12 goes out as 0xF4.
void SimulatedSensor::refuse(quint8 sequence, qint8 code, bool pageCommand)
{
    // The page commands refuse with "<NOK" directly followed by the code.
    answer(sequence, pageCommand ? "<NOK" : "<NOK>", QByteArray(1, char(code)));
}

// With the acceptInvalidPages fault a bad request is not refused but answered with the first data
// page, one page even when a range was asked for.
void SimulatedSensor::refusePageRequest(quint8 sequence, qint8 code)
{
    if (!m_faults.acceptInvalidPages) {
        refuse(sequence, code, true);
        return;
    }
    noteServed(SimFlash::FirstDataPage, SimFlash::FirstDataPage);
    sendPage(sequence, SimFlash::FirstDataPage);
}

void SimulatedSensor::noteServed(int first, int last)
{
    // A full list loses its older half in one go, so the latest ranges stay available and memory
    // stays bounded.
    if (m_servedRanges.size() >= ServedRangesKept)
        m_servedRanges.remove(0, ServedRangesKept / 2);
    m_servedRanges.append(qMakePair(first, last));
}

// Changes the page in a fixed order: test pattern, damaged record, shortening. Then it sends the
// page and counts it, even if answer() drops it, so the faults that go by page number count
// attempts.
void SimulatedSensor::sendPage(quint8 sequence, int pageNumber, bool inWindow)
{
    QByteArray page = m_flash.readPage(pageNumber);
    // The communication test replaces the flash contents with a counting pattern: byte 255 is 255
    // and byte 256 is 0 again.
    if (m_values.features & (quint64(1) << ComTestFeature)) {
        for (int i = 0; i < page.size(); ++i)
            page[i] = char(i % 256);
    }
    // A page of records starts with their flags; an erased one with 0xFF 0xFF.
    const bool records = page.size() > 8 && !(page.at(0) == char(0xFF) && page.at(1) == char(0xFF));
    if (inWindow && records) {
        // Remembered per page number, so a page asked for again in a window comes undamaged, while
        // damageRecordOfPage spoils its page in each window. Single-page requests get neither
        // fault.
        const bool firstSend = !m_pagesSentOnce.contains(pageNumber);
        m_pagesSentOnce.insert(pageNumber);
        // The first byte behind the record's flags, their CRC and its sample number.
        if ((m_faults.damageRecordOnFirstSend && firstSend) || pageNumber == m_faults.damageRecordOfPage)
            page[8] = char(page.at(8) ^ 0x01);
    }
    // The fault counts from 1, and m_pagesSent does not yet include this page: a value of 3
    // shortens the third page sent.
    if (m_faults.shortPageAnswer > 0 && m_pagesSent + 1 == m_faults.shortPageAnswer)
        page.chop(100);
    answer(sequence, "<SndFlashPage>", page);
    ++m_pagesSent;
    // The flag is set before the signal, so the request goes out once and the page loops already
    // see the cut. It stays set until plugBackIn().
    if (m_faults.disconnectAfterPages > 0 && m_pagesSent >= m_faults.disconnectAfterPages && !m_disconnected) {
        m_disconnected = true;
        emit disconnectRequested();
    }
}

void SimulatedSensor::getSerial(quint8 sequence, const QByteArray&)
{
    answer(sequence, "<SndSerial>", put(m_values.serial));
}

void SimulatedSensor::getFirmware(quint8 sequence, const QByteArray&)
{
    // The reply has a fixed 16 characters: a longer text is cut, a shorter one filled up with
    // spaces.
    QByteArray text = m_values.firmware.left(16);
    text.append(QByteArray(16 - text.size(), ' '));
    answer(sequence, "<SndFirmware>", text);
}

void SimulatedSensor::getLastAddress(quint8 sequence, const QByteArray&)
{
    // Inside, pages are counted in one running number; the host gets it in packed form.
    answer(sequence, "<SndLastAddr>", put(SimFlash::packed(m_values.lastPage)));
}

void SimulatedSensor::getBatVoltage(quint8 sequence, const QByteArray&)
{
    answer(sequence, "<SndBatVoltage>", put(m_values.batteryMilliVolt));
}

void SimulatedSensor::getIsCharging(quint8 sequence, const QByteArray&)
{
    answer(sequence, "<SndIsCharging>", put(quint8(m_values.charging ? 1 : 0)));
}

void SimulatedSensor::getChgCurrent(quint8 sequence, const QByteArray&)
{
    answer(sequence, "<SndChgCurrent>", put(m_values.chargingCurrent));
}

void SimulatedSensor::getState(quint8 sequence, const QByteArray&)
{
    answer(sequence, "<SndState>", put(m_values.state));
}

void SimulatedSensor::getFeatures(quint8 sequence, const QByteArray&)
{
    answer(sequence, "<SndFeatures>", put(m_values.features));
}

void SimulatedSensor::getDecaEui(quint8 sequence, const QByteArray&)
{
    answer(sequence, "<SndDecaEUI>", put(m_values.decaEui));
}

void SimulatedSensor::getDecaNid(quint8 sequence, const QByteArray&)
{
    answer(sequence, "<SndDecaNID>", put(m_values.decaNid));
}

void SimulatedSensor::getBtAddress(quint8 sequence, const QByteArray&)
{
    answer(sequence, "<SndBtAddr>", put(m_values.btAddress));
}

void SimulatedSensor::getConnected(quint8 sequence, const QByteArray&)
{
    answer(sequence, "<SndConnected>", put(m_values.connectedInterfaces));
}

void SimulatedSensor::getCurrentValues(quint8 sequence, const QByteArray& args)
{
    // The host asks for the first count tracks in the order they were added. Zero is allowed and
    // returns the sample counter alone.
    const quint16 count = get<quint16>(args, 0);
    if (count > m_values.tracks.size()) {
        refuse(sequence, TrackDataNotAvailable);
        return;
    }
    // Deterministic values: the sample counter, scaled and signed by the track's position.
    ++m_sampleCounter;
    QByteArray payload = put(m_sampleCounter);
    for (int i = 0; i < count; ++i) {
        // With the counter at 5, three tracks read 5, -10 and 15, so a host can tell from a value
        // which track it belongs to.
        const qint32 value = qint32(m_sampleCounter) * (i + 1) * (i % 2 ? -1 : 1);
        payload += put(m_values.tracks.at(i).id) + put(value);
    }
    answer(sequence, "<SndCurVal>", payload);
}

void SimulatedSensor::setMeasurementId(quint8 sequence, const QByteArray& args)
{
    m_values.measurementId = get<quint64>(args, 0);
    ok(sequence);
}

void SimulatedSensor::setBaseFrequency(quint8 sequence, const QByteArray& args)
{
    const quint16 frequency = get<quint16>(args, 0);
    if (frequency == 0) {
        refuse(sequence, BaseFrequencyInvalid);
        return;
    }
    m_values.baseFrequency = frequency;
    ok(sequence);
}

void SimulatedSensor::setTime(quint8 sequence, const QByteArray& args)
{
    m_values.time = get<quint32>(args, 0);
    ok(sequence);
}

// Has two modes. While recording on time is on, the argument is the clock time at which a
// recording shall begin; otherwise recording starts at once and the argument is merely noted as
// its start.
void SimulatedSensor::setRecordStart(quint8 sequence, const QByteArray& args)
{
    if (recordsOnTime()) {
        if (m_windowRecording) {
            refuse(sequence, AlreadyRecording);
            return;
        }
        m_values.recordStart = get<quint32>(args, 0);
        m_windowSet = true;
        // Acknowledged before the window is looked at, so a start that then fails, for instance on
        // a full flash, does not show in this answer.
        ok(sequence);
        followRecordWindow();
        return;
    }
    if (const qint8 refusal = beginRecording(get<quint32>(args, 0)))
        refuse(sequence, refusal);
    else
        ok(sequence);
}

void SimulatedSensor::setRecordStop(quint8 sequence, const QByteArray& args)
{
    if (recordsOnTime()) {
        // The stop may come before or after the start, and during the recording too. One that has
        // already passed ends the window in the call below.
        m_values.recordStop = get<quint32>(args, 0);
        ok(sequence);
        followRecordWindow();
        return;
    }
    if (const qint8 refusal = endRecording(get<quint32>(args, 0)))
        refuse(sequence, refusal);
    else
        ok(sequence);
}

// Returns 0 or the refusal code. It reserves the table entry and the start page only; header and
// samples are written by endRecording(), when the duration is known.
qint8 SimulatedSensor::beginRecording(quint32 startTime)
{
    if (m_values.state == StateRecording)
        return AlreadyRecording;
    if (m_nextFreePage >= SimFlash::TotalPages || !m_flash.openRecording(m_values.measurementId, m_nextFreePage))
        return PartlyFailed;
    m_values.recordStart = startTime;
    m_values.state = StateRecording;
    m_recordingStartPage = m_nextFreePage;
    QElapsedTimer clock;
    clock.start();
    // Kept as one number rather than a timer, so recordingMs() can work out the time from a single
    // atomic read; -1 stands for no recording.
    m_recordingSince = clock.msecsSinceReference();
    m_flash.addEvent(m_values.time, 4, 1);
    return 0;
}

qint8 SimulatedSensor::endRecording(quint32 stopTime)
{
    if (m_values.state != StateRecording)
        return NotSampling;
    m_values.recordStop = stopTime;
    m_values.state = StateIdle;
    // A recording covers at least its first page.
    m_values.lastPage = m_recordingStartPage;
    // The order matters. The samples are derived from the running time, so m_recordingSince is
    // cleared only afterwards, and writing them moves lastPage on, which the free page and the
    // table entry then use.
    writeRecordedSamples();
    m_recordingSince = -1;
    m_nextFreePage = m_values.lastPage + 1;
    m_flash.closeRecording(m_values.lastPage);
    m_flash.addEvent(m_values.time, 4, 0);
    return 0;
}

// Moves the recording window on by the computer's clock, not by the time the host set. It runs
// after each command that changes the window and then from the timer: waiting until the start,
// recording until the stop, then cancelled.
void SimulatedSensor::followRecordWindow()
{
    if (!m_windowSet) {
        m_windowTimer.stop();
        return;
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // A stop of 0 means open-ended. As the stop is tested first, a window that is already over
    // never starts a recording.
    const bool stopDue = m_values.recordStop != 0 && now >= m_values.recordStop;
    if (stopDue) {
        cancelRecordWindow();
        return;
    }
    if (!m_windowRecording && now >= m_values.recordStart) {
        if (beginRecording(m_values.recordStart) != 0) {
            cancelRecordWindow();
            return;
        }
        m_windowRecording = true;
    } else if (!m_windowRecording && m_values.state == StateIdle) {
        // Only an idle sensor shows that it waits, so a recording started another way keeps its
        // state.
        m_values.state = StateWaitRecord;
    }
    if (!m_windowTimer.isActive())
        m_windowTimer.start(WindowPollMs);
}

// Ends only a recording that the window itself began. Without a stop time the sensor's own time
// serves as the end. It may be called with no window set, as switching features does.
void SimulatedSensor::cancelRecordWindow()
{
    m_windowTimer.stop();
    m_windowSet = false;
    if (m_windowRecording && m_values.state == StateRecording)
        endRecording(m_values.recordStop ? m_values.recordStop : m_values.time);
    m_windowRecording = false;
    if (m_values.state == StateWaitRecord)
        m_values.state = StateIdle;
}

// Generates what the sensor would have sampled between start and end and writes it behind the
// reserved start page. The duration is the real time passed, not the difference of the times the
// host sent.
void SimulatedSensor::writeRecordedSamples()
{
    SimRecording recording;
    recording.deviceSerial = m_values.serial;
    recording.recordCrc = writesRecordCrc();
    recording.measurementId = m_values.measurementId;
    recording.baseFrequency = m_values.baseFrequency;
    recording.lossPercent = quint8(qBound(0, m_faults.recordLossPercent, 100));
    // The samples of the time it recorded, as a sensor sampling at its base frequency takes them.
    const qint64 elapsedMs = qMax<qint64>(0, recordingMs());
    // For 2345 ms at 100 Hz this gives 2 seconds and 345 * 100 / 1000 = 34 extra samples, so part
    // seconds are not lost.
    recording.durationSeconds = quint32(elapsedMs / 1000);
    recording.extraSamples = quint32(elapsedMs % 1000 * recording.baseFrequency / 1000);
    for (const Track& track : qAsConst(m_values.tracks)) {
        SimRecording::Track recorded;
        recorded.id = track.id;
        recorded.componentWidths = track.componentWidths;
        // A down-sampling of 0 from the host is treated as 1.
        recorded.downSampling = qMax<quint16>(1, track.downSampling);
        recorded.configIndex = track.configId;
        recorded.visible = track.visible != 0;
        recording.tracks.append(recorded);
    }
    // With no samples, for instance when the recording was too short, nothing is written, and
    // lastPage stays on the start page as endRecording() set it. The same holds below when the
    // pages do not fit.
    if (recording.sampleCount() == 0 || !recording.isValid())
        return;
    stepAsFoot(recording);
    const QVector<QByteArray> pages = recording.dataPages();
    if (m_recordingStartPage + pages.size() >= SimFlash::TotalPages)
        return;
    m_flash.writePage(m_recordingStartPage, recording.header());
    for (int i = 0; i < pages.size(); ++i)
        m_flash.writePage(m_recordingStartPage + 1 + i, pages.at(i));
    m_values.lastPage = m_recordingStartPage + pages.size();
    m_recordings.append(recording);
}

qint64 SimulatedSensor::recordingMs() const
{
    // Read once, so the test and the subtraction see the same value even if the recording ends in
    // between.
    const qint64 since = m_recordingSince.load();
    if (since < 0)
        return -1;
    QElapsedTimer now;
    now.start();
    return now.msecsSinceReference() - since;
}

void SimulatedSensor::setInactivity(quint8 sequence, const QByteArray& args)
{
    m_values.inactivity = get<quint32>(args, 0);
    ok(sequence);
}

void SimulatedSensor::setMotionIrq(quint8 sequence, const QByteArray& args)
{
    m_values.motionIrq = get<quint32>(args, 0);
    ok(sequence);
}

void SimulatedSensor::setIdleOffTime(quint8 sequence, const QByteArray& args)
{
    m_values.idleOffTime = quint8(args.at(0));
    ok(sequence);
}

void SimulatedSensor::setHrTimes(quint8 sequence, const QByteArray& args)
{
    for (int i = 0; i < 4; ++i)
        m_values.hrTimes[size_t(i)] = quint8(args.at(i));
    ok(sequence);
}

void SimulatedSensor::setBtleAddress(quint8 sequence, const QByteArray& args)
{
    m_values.btleAddress = get<quint64>(args, 0);
    ok(sequence);
}

void SimulatedSensor::setFeatures(quint8 sequence, const QByteArray& args)
{
    const quint64 before = m_values.features;
    m_values.features = get<quint64>(args, 0);
    if (!recordsOnTime())
        cancelRecordWindow();
    // The acknowledgement has to precede followLiveFeatures(), which may send the header of a live
    // stream straight away.
    ok(sequence);
    followLiveFeatures(before);
}

void SimulatedSensor::setFeature(quint8 sequence, const QByteArray& args)
{
    // Byte 0 is the feature's number, byte 1 its switch. Only switching the record feature on can
    // be delayed; other commands are handled meanwhile, and the late answer still carries the
    // sequence number of its request.
    if (quint8(args.at(0)) == RecordFeature && args.at(1) && m_faults.recordStartDelayMs > 0) {
        QTimer::singleShot(m_faults.recordStartDelayMs, this, [this, sequence, args] { applyFeature(sequence, args); });
        return;
    }
    applyFeature(sequence, args);
}

void SimulatedSensor::applyFeature(quint8 sequence, const QByteArray& args)
{
    const int bit = quint8(args.at(0));
    // Shifting a 64-bit value by 64 or more is undefined in C++, so such numbers are refused
    // before the shifts below.
    if (bit >= 64) {
        refuse(sequence, MessageNotUnderstood);
        return;
    }
    // The record feature starts and ends a recording as the record start and end commands do; an
    // idle sensor takes the switch-off without complaint.
    if (bit == RecordFeature) {
        const bool recording = m_values.state == StateRecording;
        // A refusal returns before the feature bit changes, so the bit is not set for a recording
        // that did not start.
        const qint8 refusal = args.at(1) ? beginRecording(m_values.time) : (recording ? endRecording(m_values.time) : 0);
        if (refusal) {
            refuse(sequence, refusal);
            return;
        }
    }
    const quint64 before = m_values.features;
    if (args.at(1))
        m_values.features |= quint64(1) << bit;
    else
        m_values.features &= ~(quint64(1) << bit);
    // Switching recording on time off, or the record switch off, drops the window.
    if ((bit == RecordOnTimeFeature || bit == RecordFeature) && !args.at(1))
        cancelRecordWindow();
    ok(sequence);
    followLiveFeatures(before);
}

void SimulatedSensor::setDeviceColour(quint8 sequence, const QByteArray& args)
{
    // Only the lower 24 bits are kept, the form in which stepAsFoot() compares the colour.
    m_values.colour = get<quint32>(args, 0) & 0xFFFFFF;
    ok(sequence);
}

void SimulatedSensor::setPowerManager(quint8 sequence, const QByteArray& args)
{
    const quint16 manager = get<quint16>(args, 0);
    if (manager > 1) {
        refuse(sequence, InvalidPowerManager);
        return;
    }
    m_values.powerManager = manager;
    ok(sequence);
}

// The request is only noted and counted; state, tracks and flash stay as they are.
void SimulatedSensor::reboot(quint8 sequence, const QByteArray& args)
{
    m_values.lastRebootMode = get<quint16>(args, 0);
    ++m_values.reboots;
    ok(sequence);
}

void SimulatedSensor::addTrack(quint8 sequence, const QByteArray& args)
{
    // The first 8 argument bytes name the sensor the track is meant for, and a foreign serial is
    // refused.
    if (get<quint64>(args, 0) != m_values.serial) {
        refuse(sequence, TrackNotAdded);
        return;
    }
    Track track;
    track.id = get<quint16>(args, 8);
    track.downSampling = get<quint16>(args, 10);
    track.visible = quint8(args.at(12));
    track.configId = quint8(args.at(13));
    track.componentWidths = componentWidthsOf(track.id);
    // A known id is replaced in place, so it is not listed twice and keeps the position that
    // <GetCurVal> uses for order and sign.
    for (Track& existing : m_values.tracks) {
        if (existing.id == track.id) {
            existing = track;
            ok(sequence);
            return;
        }
    }
    m_values.tracks.append(track);
    ok(sequence);
}

void SimulatedSensor::resetTracks(quint8 sequence, const QByteArray&)
{
    m_values.tracks.clear();
    ok(sequence);
}

void SimulatedSensor::storeSettings(quint8 sequence, const QByteArray&)
{
    m_values.settingsStored = true;
    ok(sequence);
}

void SimulatedSensor::streamPing(quint8 sequence, const QByteArray&)
{
    ++m_values.streamPings;
    ok(sequence);
}

void SimulatedSensor::startBtleScan(quint8 sequence, const QByteArray&)
{
    ++m_values.btleScans;
    ok(sequence);
    // The scan's result follows its acknowledgement, one line per belt found.
    if (m_values.belts.isEmpty())
        return;
    QByteArray text;
    for (const HeartBelt& belt : qAsConst(m_values.belts))
        text += belt.address + ',' + belt.connectionType + " RSSI:" + QByteArray::number(belt.rssi)
                + " TYPE:CONN NAME:" + belt.name + '\n';
    // Built by hand because it is an extra message and not an answer, though it repeats the
    // request's sequence number. The 2-byte length counts the text alone, without the end marker.
    QByteArray frame = kStart;
    frame.append(char(sequence));
    frame.append("<PushBtleScan>");
    frame.append(put(quint16(text.size())));
    frame.append(text);
    frame.append(kEnd);
    emit send(frame);
}

void SimulatedSensor::powerOff(quint8 sequence, const QByteArray&)
{
    ++m_values.powerOffs;
    ok(sequence);
}

void SimulatedSensor::deleteMeasurements(quint8 sequence, const QByteArray&)
{
    if (m_values.state == StateRecording) {
        refuse(sequence, DeviceNotIdle);
        return;
    }
    m_flash.eraseAll();
    // The next recording starts again on the first data page, and the last address reported to the
    // host goes back with it.
    m_values.lastPage = SimFlash::FirstDataPage;
    m_nextFreePage = SimFlash::FirstDataPage;
    ok(sequence);
}

void SimulatedSensor::deleteBlock(quint8 sequence, const QByteArray& args)
{
    const int page = SimFlash::fromWire(args, 0);
    if (page < 0) {
        refuse(sequence, FlashAddressInvalid);
        return;
    }
    // Any page of a block selects the whole block. Blocks are numbered on through the luns, so the
    // quotient is the lun and the remainder the block within it.
    const int block = page / SimFlash::PagesPerBlock;
    m_flash.eraseBlock(block / SimFlash::BlocksPerLun, block % SimFlash::BlocksPerLun);
    ok(sequence);
}

void SimulatedSensor::getFlashPage(quint8 sequence, const QByteArray& args)
{
    const int page = SimFlash::fromWire(args, 0);
    if (page < 0) {
        refusePageRequest(sequence, FlashAddressInvalid);
        return;
    }
    noteServed(page, page);
    sendPage(sequence, page);
}

void SimulatedSensor::getFlashPages(quint8 sequence, const QByteArray& args)
{
    const int first = SimFlash::fromWire(args, 0);
    const int last = SimFlash::fromWire(args, 4);
    // Both ends are included, so a difference of 0 is one page and the largest allowed range has
    // exactly MaxPagesPerRequest pages.
    if (first < 0 || last < first || last - first >= MaxPagesPerRequest) {
        refusePageRequest(sequence, FlashAddressInvalid);
        return;
    }
    noteServed(first, last);
    // One frame per page, numbered on from the request's sequence number.
    if (m_faults.pageIntervalMs > 0) {
        // The cast lets the numbers wrap: a request with sequence 254 for four pages is answered
        // with 254, 255, 0 and 1.
        for (int page = first; page <= last; ++page)
            m_pacedPages.append(qMakePair(quint8(sequence + (page - first)), page));
        sendNextPacedPage();
        return;
    }
    // sendPage() may cut the connection in mid-window, which ends the loop; the range above stays
    // noted in full.
    for (int page = first; page <= last && !m_disconnected; ++page)
        sendPage(quint8(sequence + (page - first)), page, true);
}

// Sends one page per call, the first directly from getFlashPages() and the others from the timer.
// While pages wait, receive() only stores its input, so no other answer gets between the pages of
// a window.
void SimulatedSensor::sendNextPacedPage()
{
    if (m_pacedPages.isEmpty() || m_disconnected) {
        m_pacedPages.clear();
        return;
    }
    const QPair<quint8, int> next = m_pacedPages.takeFirst();
    sendPage(next.first, next.second, true);
    if (!m_pacedPages.isEmpty() && !m_disconnected) {
        m_pageTimer.start(m_faults.pageIntervalMs);
        return;
    }
    // Pages are left here only when the connection was cut during the window, and they are not
    // sent later.
    m_pacedPages.clear();
    // The commands that came in meanwhile.
    if (!m_disconnected)
        receive(QByteArray());
}
