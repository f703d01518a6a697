#pragma once
// The download side of the program around simulated sensors on pseudo-terminals, found by the USB
// scan: device manager, interface manager, setup, measurement and upload controllers on the test's
// storage root; recordings held by a sensor with their CSV, and the stored result compared with it.
// Header-only: only tests that link the workflows layer include it.
#include "measurement.h"
#include "measurementcontroller.h"
#include "messages/message.h"
#include "movisordevice.h"
#include "notificationhub.h"
#include "ptysensorrig.h"
#include "recordingcsv.h"
#include "uploadcontroller.h"

#include <QSignalSpy>
#include <QTest>

// The recording of these tracks whose data pages fill exactly `pages` pages (at most 65535 Hz for
// the given seconds).
inline bool sizedRecording(int pages, quint64 id, SimRecording* recording,
                           const QString& tracks = QStringLiteral("528:4,275:2/2/2:2"), quint32 seconds = 1)
{
    QString error;
    if (!recording->parseTracks(tracks, &error))
        return false;
    recording->measurementId = id;
    recording->durationSeconds = seconds;
    // Pages grow with the frequency: the lowest frequency that fills that many pages.
    int low = 1, high = 0xFFFF;
    while (low < high) {
        const int mid = (low + high) / 2;
        recording->baseFrequency = quint16(mid);
        if (recording->dataPages().size() < pages)
            low = mid + 1;
        else
            high = mid;
    }
    recording->baseFrequency = quint16(low);
    return recording->dataPages().size() == pages;
}

// Upload reports to the screens, in order.
struct UploadReports
{
    UploadReports()
        : spy(NotificationHub::instance(), &NotificationHub::progressUpload)
    {
    }
    double progressAt(int i) const { return spy.at(i).at(1).toDouble(); }
    QString textAt(int i) const { return spy.at(i).at(0).toString(); }
    // Reports of -1 whose text holds this.
    int failures(const QString& containing) const
    {
        int n = 0;
        for (int i = 0; i < spy.size(); ++i)
            n += progressAt(i) == -1.0 && textAt(i).contains(containing) ? 1 : 0;
        return n;
    }
    // Closing reports of a batch with aborts.
    int abortedBatches() const { return failures(QStringLiteral("sensor/measurement")); }
    int done() const
    {
        int n = 0;
        for (int i = 0; i < spy.size(); ++i)
            n += textAt(i) == QLatin1String("all downloads done") ? 1 : 0;
        return n;
    }
    QSignalSpy spy;
};

// A further sensor on the same host.
struct ExtraSensor
{
    explicit ExtraSensor(quint64 serial) { sensor.values().serial = serial; }
    SimulatedSensor sensor;
    PtyServer server { &sensor };
};

struct UploadRig
{
    explicit UploadRig(const QString& csvFolder)
        : csvFolder(csvFolder)
    {
    }

    quint64 serial() const { return sensor.values().serial; }

    // The sensor (or a further one) online, with the firmware that decides its record layout read.
    bool plugIn(const SimulatedSensor::Faults& faults = SimulatedSensor::Faults())
    {
        sensor.setFaults(faults);
        return pty.plugIn() && waitOnline(serial());
    }
    bool plugIn(ExtraSensor& extra) { return pty.offer(extra.server) && waitOnline(extra.sensor.values().serial); }
    bool waitOnline(quint64 serial)
    {
        return QTest::qWaitFor(
                   [&] {
                       MovisorDevice* device = pty.devices.getDeviceBySerial(serial);
                       return pty.devices.isDeviceOnline(serial) && device && !device->getFirmware().isEmpty();
                   },
                   20000)
            && waitIdle();
    }
    bool waitIdle(int timeoutMs = 20000) { return waitIdle(&pty.scheduler, timeoutMs); }
    // Every message of the scheduler's controllers is answered or disposed of.
    static bool waitIdle(const MessageScheduler* scheduler, int timeoutMs = 20000)
    {
        return QTest::qWaitFor([scheduler] { return !scheduler->hasPendingMessages(); }, timeoutMs);
    }

    QString csvOf(quint64 id) const { return csvFolder + QStringLiteral("/%1.csv").arg(id, 0, 16); }

    bool hold(const SimRecording& recording, int startPage = -1, SimulatedSensor* on = nullptr)
    {
        SimulatedSensor& holder = on ? *on : sensor;
        QString error;
        if (!holder.holdRecording(recording, &error, SimulatedSensor::Closed, startPage)) {
            qWarning() << error;
            return false;
        }
        return holder.heldRecordings().last().writeCsv(csvOf(recording.measurementId), &error);
    }

    // The track list stored for that sensor, read again from the disk, holds exactly the CSV of
    // the recording with that id.
    bool storedMatches(quint64 id, QString* error, const SimulatedSensor* of = nullptr) const
    {
        const SimulatedSensor& holder = of ? *of : sensor;
        int tracks = -1;
        for (const SimRecording& held : holder.heldRecordings()) {
            if (held.measurementId == id)
                tracks = held.sentTracks();
        }
        TrackList list(holder.values().serial, id);
        if (!list.loadFromDisk()) {
            *error = QStringLiteral("no stored track list");
            return false;
        }
        const bool matches = matchesCsvOnce(list, csvOf(id), tracks, error);
        list.deleteAllTracks();
        return matches;
    }

    // A host measurement of these sensors.
    Measurement* newMeasurement(quint64 id, const QList<quint64>& serials)
    {
        measurements.addMeasurementOnHost(id);
        Measurement* measurement = measurements.getMeasurement(id);
        for (quint64 s : serials)
            measurement->addDevice(s);
        return measurement;
    }

    QString csvFolder;
    SimulatedSensor sensor;
    MeasurementController measurements;
    PtySensorRig pty { &sensor, &measurements };
    UploadController upload { &pty.scheduler, &measurements };
};
