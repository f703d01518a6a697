/*
 * Runs live sessions that stream sensor samples into one measurement. A start arms two timers and
 * gives each sensor a pair of parsers, one for the track headers and one for the samples, before
 * the live feature is switched on over the link in use. Headers go to the measurement controller,
 * whose track lists feed the sample parser. The keep-alive timer pings the sensors while the save
 * timer writes the measurement on a worker pool. A stop halts the timers, waits for a running
 * save, writes once more and only then retires the parsers and switches the sensors off.
 */
#include "livecontroller.h"

#include "devicefeatures.h"
#include "devicemanager.h"
#include "helper.h"
#include "logcategories.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "messages/parsedatastream.h"
#include "messages/parseheader.h"
#include "messages/querycommands.h"
#include "messages/settingcommands.h"
#include "movisordevice.h"
#include "tracklist.h"
#include "workpool.h"

#include <QtConcurrent>

namespace {

const char* const kNoLiveSource = "Livecontroller can not start any live stream on device ";

// Runs on the pool for the periodic save and directly in the stop, the takeover and the
// destructor; each of those direct callers goes through waitForSave first.
void saveMeasurement(Measurement* measurement)
{
    measurement->saveToDisk();
    measurement->saveAllTrackLists();
}

}

LiveController::LiveController(MessageScheduler* scheduler, MeasurementController* measurementController,
                               ProcessorController* processorController, QObject* parent)
    : AppController(scheduler, measurementController, parent)
    , m_processorController(processorController)
{
    m_keepAliveTimer.setInterval(KeepAliveInterval);
    m_saveTimer.setInterval(SaveInterval);
    connect(&m_keepAliveTimer, &QTimer::timeout, this, &LiveController::sendStreamKeepAlive);
    connect(&m_saveTimer, &QTimer::timeout, this, &LiveController::saveStreamDataToMeasurement);
    if (m_deviceManager)
        connect(m_deviceManager, &DeviceManager::deviceConnected, this, &LiveController::deviceBackOnline);
}

LiveController::~LiveController()
{
    waitForSave();
    // Closed while sensors stream: what came since the last periodic save is kept too.
    bool parsing = false;
    // After a stop of a single sensor m_streaming is false although others may still stream, so a
    // parser that is still alive also counts as a reason to save. The pointers are QPointers and
    // read as null once their parser is deleted.
    for (const QPointer<ParseLiveStream>& stream : qAsConst(m_streamParsers))
        parsing = parsing || stream;
    if (m_currentMeasurement && (m_streaming || parsing))
        saveMeasurement(m_currentMeasurement);
}

void LiveController::setIntervals(int keepAliveMs, int saveMs)
{
    // Values below 1 become 1 ms, so 0 or -5 both give 1; a QTimer interval of 0 would fire on
    // every pass of the event loop.
    m_keepAliveTimer.setInterval(qMax(1, keepAliveMs));
    m_saveTimer.setInterval(qMax(1, saveMs));
}

void LiveController::waitForSave()
{
    m_save.waitForFinished();
}

QList<quint64> LiveController::devicesOfCurrentMeasurement() const
{
    // The empty list makes the loops of start, stop and keep-alive do nothing.
    if (!m_currentMeasurement || !m_measurementController)
        return {};
    return m_measurementController->getDeviceSerialsOfMeasurement(m_currentMeasurement->getId());
}

void LiveController::startLiveStream(Measurement* measurement, QString device)
{
    // A second start during a session is ignored, whichever measurement it names; a stop has to
    // come first.
    if (!measurement || m_streaming)
        return;
    m_streaming = true;
    // Has to be set before setUpDevice runs, which takes the id for the parsers from it and gives
    // up without a measurement.
    m_currentMeasurement = measurement;
    m_streamingSerials.clear();
    m_saveTimer.start();
    m_keepAliveTimer.start();
    // An empty text means every sensor of the measurement; otherwise a single hexadecimal serial
    // is set up.
    if (!device.isEmpty()) {
        setUpDevice(Helper::hexToQuint64(device));
        return;
    }
    for (quint64 serial : devicesOfCurrentMeasurement())
        setUpDevice(serial);
}

void LiveController::startLiveStream(Measurement* measurement)
{
    startLiveStream(measurement, QString());
}

void LiveController::setUpDevice(quint64 serial)
{
    MovisorDevice* device = m_deviceManager ? m_deviceManager->getDeviceBySerial(serial) : nullptr;
    if (!device || !m_currentMeasurement) {
        qCDebug(vnLive).noquote() << "Did not find device for live setup: " + Helper::toHex(serial) + ", aborting.";
        return;
    }
    const quint64 liveId = m_currentMeasurement->getId();
    // False means the sensor already streams into this measurement: its parsers stay and no
    // command is sent again.
    if (!takeOverParsers(serial, liveId))
        return;
    auto* header = new LiveStreamParseHeader(serial);
    auto* stream = new ParseLiveStream(serial, liveId);
    qCDebug(vnLive) << " headerParser generated: " << header;
    qCDebug(vnLive) << " Parse livestream generated " << stream;
    // Connected before the parsers start listening, so that no announced track goes by without a
    // receiver.
    connectParsers(header, stream, liveId);
    // Tracks a header of this stream announced before (a sensor back after a re-plug) take the
    // samples at once; a header that comes again announces them anew.
    if (TrackList* tracks = m_currentMeasurement->findDeviceTrackList(serial))
        stream->DeviceTrackListChanged(serial, liveId, tracks);
    addLiveParseMessage(header);
    addLiveParseMessage(stream);
    m_headerParsers.insert(serial, header);
    m_streamParsers.insert(serial, stream);
    // Noted before the link is checked: a sensor without a usable link keeps its parsers and its
    // entry, and deviceBackOnline can repeat the setup once it connects.
    m_streamingSerials.insert(serial);

    if (device->isWifiConnected()) {
        // Over Wi-Fi the live source depends on the sensor's answer, so the switching on is left
        // to chooseWifiLivestreamSource.
        auto* interfaces = new GetConnectedInterfaces(serial);
        connect(interfaces, &GetConnectedInterfaces::gotConnectedInterfaces, this,
                &LiveController::chooseWifiLivestreamSource);
        scheduleMessage(interfaces);
        return;
    }
    if (device->isUsbConnected()) {
        scheduleMessage(new SetFeature(serial, FEATURE_LIVE_USB, 1));
    } else if (device->isBtConnected()) {
        scheduleMessage(new SetFeature(serial, FEATURE_LIVE_BT, 1));
    } else {
        qCCritical(vnData).noquote() << kNoLiveSource + Helper::toHex(serial);
        return;
    }
    scheduleMessage(new SetFeature(serial, FEATURE_STREAM_TIMEOUT, 1));
}

void LiveController::connectParsers(LiveStreamParseHeader* header, ParseLiveStream* stream, quint64 liveId)
{
    // Everything the header announces is filed under the measurement streamed into and the sensor
    // whose link carries it, whatever ids the sensor wrote into it: those may name another
    // measurement or sensor on the host, or none, and the stream parser only fills this sensor's tracks.
    MeasurementController* measurements = m_measurementController;
    const quint64 serial = header->getDeviceSerial();
    if (measurements) {
        connect(header, &ParseHeader::DeviceTrackFound, measurements,
                [measurements, serial, liveId](qulonglong, qulonglong, ushort track, uchar width, ushort dsf,
                                               uchar config) {
                    measurements->DeviceTrackFound(serial, liveId, track, width, dsf, config);
                });
    }
    // Qt calls slots in the order they were connected, so this one stays behind the controller's:
    // addLiveTrack looks up the track and reports an error when it is not there yet.
    connect(header, &ParseHeader::DeviceTrackFound, this,
            [this, serial, liveId](qulonglong, qulonglong, ushort track, uchar width, ushort dsf, uchar config) {
                addLiveTrack(serial, liveId, track, width, dsf, config);
            });
    if (!measurements)
        return;
    connect(header, &ParseHeader::deviceTracksComplete, measurements,
            [measurements, serial, liveId](qulonglong, qulonglong) {
                measurements->trackListComplete(serial, liveId);
            });
    connect(header, &ParseHeader::BaseFrequencyFound, measurements,
            [measurements, serial, liveId](qulonglong, qulonglong, ushort frequency) {
                measurements->BaseFrequencyFound(serial, liveId, frequency);
            });
    // Direct: the packets that came in the same read as the header find their tracks.
    connect(measurements, &MeasurementController::DeviceTrackListChanged, stream,
            &ParseDataStream::DeviceTrackListChanged, Qt::DirectConnection);
}

void LiveController::stopLiveStream(QString device)
{
    if (!m_currentMeasurement)
        return;
    // Cleared even when only one sensor is stopped: a new start is accepted from here on, and
    // deviceBackOnline no longer sets up sensors that reconnect. The measurement stays set, so
    // that the remaining sensors can still be stopped.
    m_streaming = false;
    m_keepAliveTimer.stop();
    m_saveTimer.stop();
    // A periodic save may still write the same files on the pool: this one comes after it.
    waitForSave();
    saveMeasurement(m_currentMeasurement);
    if (!device.isEmpty()) {
        stopDevice(Helper::hexToQuint64(device));
        return;
    }
    for (quint64 serial : devicesOfCurrentMeasurement())
        stopDevice(serial);
}

void LiveController::stopLiveStream()
{
    stopLiveStream(QString());
}

// Tells whether the caller may install new parsers. Without a stream parser it may; with one for
// the same measurement it may not; with one for another measurement, the old pair is retired and
// that measurement saved first.
bool LiveController::takeOverParsers(quint64 serial, quint64 liveId)
{
    // A sensor left streaming by a stop of another one still has its parsers: a second pair would
    // store its samples twice and outlive the next stop, filing later sessions into this one.
    ParseLiveStream* stream = m_streamParsers.value(serial);
    if (!stream)
        return true;
    const quint64 previousId = stream->getMeasurementId();
    if (previousId == liveId)
        return false;
    // Retired before the save, so that no further samples reach the previous measurement while it
    // is written.
    retireParsers(serial);
    if (Measurement* previous = m_measurementController ? m_measurementController->getMeasurement(previousId) : nullptr) {
        waitForSave();
        saveMeasurement(previous);
    }
    return true;
}

void LiveController::retireParsers(quint64 serial)
{
    // Finished parsers are disposed of without an abort report; taken off the listening list now,
    // they store nothing of what still arrives.
    const QList<Message*> parsers { m_headerParsers.take(serial).data(), m_streamParsers.take(serial).data() };
    for (Message* parser : parsers) {
        if (!parser)
            continue;
        parser->setFinished();
        removeListeningMessage(parser);
    }
}

void LiveController::deviceBackOnline(qulonglong serial)
{
    if (!m_streaming || !m_streamingSerials.contains(serial))
        return;
    qCInfo(vnLive).noquote() << "Sensor " + Helper::toHex(serial) + " is back while streaming; live setup again";
    // Without this, takeOverParsers would find the old parser with the same measurement id and
    // refuse, and the reconnected sensor would never be told to stream again.
    retireParsers(serial);
    setUpDevice(serial);
}

void LiveController::stopDevice(quint64 serial)
{
    m_streamingSerials.remove(serial);
    retireParsers(serial);
    auto* usbOff = new SetFeature(serial, FEATURE_LIVE_USB, 0);
    // Tied to the USB command only, so the receive buffers are cleared once per sensor rather than
    // for both commands.
    connect(usbOff, &Message::messageDone, this, &LiveController::streamStopped);
    scheduleMessage(usbOff);
    // Both sources are switched off because the one chosen at the start is not recorded.
    scheduleMessage(new SetFeature(serial, FEATURE_LIVE_BT, 0));
}

void LiveController::streamStopped(qulonglong devSerial)
{
    qCDebug(vnLive) << " LiveController, stream stopped, clearing buffers...";
    if (m_deviceManager)
        m_deviceManager->clearReceiveBuffers(devSerial);
}

void LiveController::sendStreamKeepAlive()
{
    if (!m_currentMeasurement)
        return;
    for (quint64 serial : devicesOfCurrentMeasurement())
        scheduleMessage(new StreamPing(serial));
}

void LiveController::saveStreamDataToMeasurement()
{
    // A save still running covers this tick: the next one saves what came since.
    if (m_save.isRunning()) {
        ++m_savesSkipped;
        return;
    }
    ++m_savesStarted;
    // The job holds a QPointer and tests it when it runs, so a measurement deleted while the job
    // was queued is skipped.
    QPointer<Measurement> measurement = m_currentMeasurement;
    m_save = QtConcurrent::run(WorkPool::instance(), [measurement] {
        if (measurement)
            saveMeasurement(measurement);
    });
}

// Writes the track list and the measurement as soon as a header announces a track, instead of at
// the next periodic save. The ids are those fixed in connectParsers, not those sent by the sensor.
void LiveController::addLiveTrack(qulonglong deviceSerial, qulonglong measurementID, ushort trackID, uchar dataWidth,
                                  ushort downSampling, uchar configIndex)
{
    Q_UNUSED(dataWidth)
    Q_UNUSED(downSampling)
    Q_UNUSED(configIndex)
    TrackList* tracks = m_measurementController ? m_measurementController->getTrackList(measurementID, deviceSerial)
                                                : nullptr;
    if (!tracks) {
        qCCritical(vnData).noquote() << " TrackList for device :" + Helper::toHex(deviceSerial)
                + " not found in measurement: " + Helper::toHex(measurementID);
        return;
    }
    if (!tracks->getTrack(trackID, false)) {
        qCCritical(vnData).noquote() << " Track:" + Helper::toHex(trackID) + "  for device :"
                + Helper::toHex(deviceSerial) + " not found in measurement: " + Helper::toHex(measurementID);
        return;
    }
    tracks->saveToDisk();
    // The controller needs no check here: a track list was found, which is only possible with a
    // controller.
    if (Measurement* measurement = m_measurementController->getMeasurement(measurementID))
        measurement->saveToDisk();
}

// Bit 0 selects USB and wins over bit 1 for Bluetooth: 3 gives USB, 2 gives Bluetooth, and 0 or 4
// starts nothing and is logged.
void LiveController::chooseWifiLivestreamSource(qulonglong dev, uchar connectedInterfaces)
{
    if (connectedInterfaces & 0x01)
        scheduleMessage(new SetFeature(dev, FEATURE_LIVE_USB, 1));
    else if (connectedInterfaces & 0x02)
        scheduleMessage(new SetFeature(dev, FEATURE_LIVE_BT, 1));
    else
        qCCritical(vnData).noquote() << kNoLiveSource + Helper::toHex(dev);
}
