/*
 * Answers questions about processings from fixed tables and from the tracks a measurement holds,
 * without running one; nothing is kept between calls. The diagnoses build on each other:
 * requiredTracks turns a processor id into track ids, missingRecording looks for these on one
 * device and words what is absent, and unavailableReason and plotShortfall use both to explain a
 * processing that cannot run or a plot with nothing in it. An empty text from missingRecording
 * means that nothing is missing, and both callers test for it.
 */
#include "processorcatalogue.h"

#include "measurement.h"
#include "processorcontroller.h"

#include <QStringList>

#include <algorithm>
#include <iterator>

namespace {

// Tracks of this id and above are computed by processings.
constexpr quint16 kFirstComputedTrack = 0x8000;

}

double ProcessorCatalogue::processorVersion(quint16 processorId)
{
    switch (processorId) {
    case ProcessorController::KSolkaProcessor: return 1.011;
    case ProcessorController::KTaloProcessor: return 1.024;
    default: return 0.0;
    }
}

bool ProcessorCatalogue::isCommonProcessorId(int processorId)
{
    // The id's distance from KMagnetoCalibrationProcessor picks a bit of the mask below. Distances
    // 0 to 9, 15 and 25 are common: 15 gives true, 12 gives false, 26 leaves at the check. The
    // check must come before the shift, since shifting a 32-bit value by a negative count or by 32
    // and more is undefined.
    const int bit = processorId - ProcessorController::KMagnetoCalibrationProcessor;
    if (bit < 0 || bit > 25)
        return false;
    constexpr quint32 commonIds = ((1u << 10) - 1) | (1u << 15) | (1u << 25);
    return (commonIds >> bit) & 1u;
}

QString ProcessorCatalogue::processingName(int processorId)
{
    switch (processorId) {
    case ProcessorController::KQuaternionProcessorMadgwick: return tr("Orientation (Madgwick)");
    case ProcessorController::KQuaternionProcessorMahony: return tr("Orientation (Mahony)");
    case ProcessorController::KMagnetoCalibrationProcessor: return tr("Magnetometer calibration");
    case ProcessorController::KMagnetoCompensationProcessor: return tr("Magnetometer compensation");
    case ProcessorController::KEarthReferencedAndCompensated: return tr("Earth reference with compensation");
    case ProcessorController::KGyroCompensatedProcessor: return tr("Gyroscope offset compensation");
    case ProcessorController::KMagnetoMagnitudeProcessor: return tr("Magnetic field magnitude");
    case ProcessorController::KAccelerometerEarthReferenced: return tr("Acceleration, earth referenced");
    case ProcessorController::KMagnetometerEarthReferenced: return tr("Magnetic field, earth referenced");
    case ProcessorController::KCountTags: return tr("Count tags");
    case ProcessorController::KGonioMetry: return tr("Angles between two sensors");
    case ProcessorController::KStrideLength: return tr("Ground contact times");
    default: return tr("Processing %1").arg(processorId);
    }
}

// An empty list means that no requirement is known, and the callers read it as no obstacle.
// KCountTags, for one, has a name but no entry here.
QList<quint16> ProcessorCatalogue::requiredTracks(int processorId)
{
    const QList<quint16> accelerometer { 272, 273, 274 };
    const QList<quint16> gyroscope { 288, 289, 290 };
    const QList<quint16> magnetometer { 304, 305, 306 };
    const QList<quint16> orientation { 320 };
    switch (processorId) {
    case ProcessorController::KQuaternionProcessorMadgwick:
    case ProcessorController::KQuaternionProcessorMahony:
    // Rotated with the orientation that the filter makes of these.
    case ProcessorController::KAccelerometerEarthReferenced:
    case ProcessorController::KGonioMetry:
    case ProcessorController::KStrideLength:
        return accelerometer + gyroscope;
    case ProcessorController::KGyroCompensatedProcessor:
        return gyroscope;
    case ProcessorController::KMagnetoCalibrationProcessor:
    case ProcessorController::KMagnetoCompensationProcessor:
    case ProcessorController::KMagnetoMagnitudeProcessor:
    case ProcessorController::KEarthReferencedAndCompensated:
        return magnetometer;
    case ProcessorController::KMagnetometerEarthReferenced:
        return magnetometer + orientation;
    default:
        return {};
    }
}

QString ProcessorCatalogue::missingRecording(Measurement* measurement, const QString& device,
                                             const QList<quint16>& trackIds)
{
    // Recorded tracks by what recorded them, and computed ones by the processing that makes them.
    struct Source
    {
        quint16 firstTrack;
        quint16 tracks;
        const char* sensor;
        int processorId;
    };
    // A row covers the ids from firstTrack to firstTrack + tracks − 1, so { 272, 3 } stands for
    // 272, 273 and 274. Either `sensor` is set or, when it is null, `processorId` names the
    // processing. QT_TR_NOOP only marks the words for translation; tr() translates them at the
    // lookup.
    static const Source sources[] = { { 272, 3, QT_TR_NOOP("accelerometer"), 0 },
                                      { 288, 3, QT_TR_NOOP("gyroscope"), 0 },
                                      { 304, 3, QT_TR_NOOP("magnetometer"), 0 },
                                      { 320, 3, QT_TR_NOOP("orientation"), 0 },
                                      { 384, 2, QT_TR_NOOP("orientation"), 0 },
                                      { 528, 1, QT_TR_NOOP("air pressure"), 0 },
                                      { 529, 1, QT_TR_NOOP("temperature"), 0 },
                                      { 32832, 3, nullptr, ProcessorController::KMagnetoCompensationProcessor },
                                      { 32976, 1, nullptr, ProcessorController::KQuaternionProcessorMadgwick } };
    QStringList missing;
    QStringList notRun;
    QList<quint16> unnamed;
    for (quint16 id : trackIds) {
        if (measurement && measurement->hasDeviceTrack(device, id))
            continue;
        const Source* source = std::find_if(std::begin(sources), std::end(sources), [id](const Source& s) {
            return id >= s.firstTrack && id < s.firstTrack + s.tracks;
        });
        const QString name = source == std::end(sources) ? QString()
                : source->sensor ? tr(source->sensor)
                                 : processingName(source->processorId);
        // A name is listed once, however many of its tracks are absent: 288, 289 and 290 give one
        // "gyroscope". Ids outside the table are put aside and follow the named ones.
        if (name.isEmpty())
            unnamed.append(id);
        else if (!(source->sensor ? missing : notRun).contains(name))
            (source->sensor ? missing : notRun).append(name);
    }
    for (quint16 id : unnamed)
        missing.append(tr("track %1").arg(id));
    // A missing recording outranks a processing that has not run, since running it would not
    // supply the recorded data. With 288 and 304 absent the text reads "the sensor recorded no
    // gyroscope and no magnetometer".
    if (!missing.isEmpty())
        return tr("the sensor recorded no %1").arg(missing.join(tr(" and no ")));
    // What the sensor recorded suffices once the processings that compute the rest have run.
    if (!notRun.isEmpty())
        return tr("run %1 first").arg(notRun.join(tr(" and ")));
    return QString();
}

bool ProcessorCatalogue::isSensor(Measurement* measurement, quint64 serial)
{
    return measurement && serial != measurement->getId() && !measurement->getKitIds().contains(serial);
}

QString ProcessorCatalogue::unavailableReason(Measurement* measurement, int processorId)
{
    const QList<quint16> required = requiredTracks(processorId);
    if (!measurement || required.isEmpty())
        return QString();
    QString reason;
    for (quint64 serial : measurement->getDeviceSerials()) {
        if (!isSensor(measurement, serial))
            continue;
        const QString missing = missingRecording(measurement, QString::number(serial, 16), required);
        // One sensor with all the tracks is enough, so the loop leaves with an empty text at the
        // first such sensor. Otherwise the first sensor's reason speaks for the rest.
        if (missing.isEmpty())
            return QString();
        if (reason.isEmpty())
            reason = missing;
    }
    // No reason here means that the loop met no sensor, since a sensor with nothing missing has
    // returned already.
    return reason.isEmpty() ? tr("the measurement holds no sensor") : reason;
}

QString ProcessorCatalogue::plotShortfall(Measurement* measurement, const QString& device,
                                          const QList<quint16>& trackIds, const QList<int>& processorIds)
{
    // The inputs of the processings are checked before the tracks themselves: if the device lacks
    // an input, that explains the absence of the computed tracks. A processing without listed
    // requirements passes.
    for (int processorId : processorIds) {
        const QString missing = missingRecording(measurement, device, requiredTracks(processorId));
        if (!missing.isEmpty())
            return missing;
    }
    // Recorded tracks have ids below the computed ones.
    QList<quint16> recorded;
    std::copy_if(trackIds.begin(), trackIds.end(), std::back_inserter(recorded),
                 [](quint16 id) { return id < kFirstComputedTrack; });
    const QString missing = missingRecording(measurement, device, recorded);
    // Equal sizes mean that no computed track was asked for. The recorded ones are all present by
    // now and yet there is nothing to plot, so what they lack is samples.
    if (!missing.isEmpty() || recorded.size() == trackIds.size())
        return missing.isEmpty() ? tr("its tracks hold no samples") : missing;
    // No processing here computes these tracks (ball contacts, speed estimates): processing would
    // not help, and the page offers none for them.
    if (processorIds.isEmpty())
        return tr("its tracks come only with measurements that hold them already, no processing here makes them");
    QStringList names;
    for (int processorId : processorIds)
        names.append(processingName(processorId));
    return tr("%1 made none").arg(names.join(tr(" and ")));
}
