/*
 * Runs one chosen processing over the devices of a measurement and writes the results to new
 * tracks. process() holds the run lock, loads the recorded data unless the run is live, and hands
 * each device that has tracks to processDevice, which picks the calculation by processor id; the
 * angles between two sensors and the stride calculation are started from process() itself. The
 * calculations read their input chunk by chunk, add the results to the output tracks and then save
 * and release them. Where a calculation lacks its input, reportMissingRecording tells the user
 * which recording is absent.
 */
#include "commonprocessor.h"

#include "chunkranges.h"
#include "logcategories.h"
#include "measurement.h"
#include "processorcatalogue.h"
#include "processorcontroller.h"
#include "rangesamples.h"
#include "track.h"
#include "trackids.h"
#include "trackrangerequests.h"

#include <QDebug>
#include <QGenericMatrix>
#include <QMutexLocker>
#include <QQuaternion>
#include <QVector3D>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Upper end of the opening stretch whose average calcGyroCompensated takes as the gyroscope's zero
// offset. Rotation during that stretch would end up in the offset and be subtracted from the whole
// track.
constexpr uint kGyroOffsetTo = 5000;
// 20 steps of 18° make one full turn without repeating the first angle, so steps and degrees have
// to change together. The two nested loops give 20 × 20 = 400 points.
constexpr int kSphereSteps = 20;
constexpr float kSphereRadius = 20.0f;
constexpr float kSphereStepDegrees = 18.0f;
const QList<quint16> kRawMagnetometer { TrackIds::MPU9250_MAG_X_RAW, TrackIds::MPU9250_MAG_Y_RAW,
                                        TrackIds::MPU9250_MAG_Z_RAW };
// What the earth-referenced rotations read (a vector and the orientation that rotates it), with the
// recordings the computed ones are made of, so that a missing recording is named before the
// processing that would compute from it.
const QList<quint16> kAccEarthInputs { TrackIds::MPU9250_ACC_X_RAW, TrackIds::MPU9250_ACC_Y_RAW,
                                       TrackIds::MPU9250_ACC_Z_RAW, TrackIds::MPU9250_GYR_X_RAW,
                                       TrackIds::MPU9250_GYR_Y_RAW, TrackIds::MPU9250_GYR_Z_RAW,
                                       TrackIds::DSP_QUAT_MADGWICK };
// Must stay below kRawMagnetometer: objects of one source file are initialised from top to bottom,
// and this list copies that one.
const QList<quint16> kMagEarthInputs = kRawMagnetometer
        + QList<quint16> { TrackIds::MAG_X_COMP, TrackIds::MAG_Y_COMP, TrackIds::MAG_Z_COMP,
                           TrackIds::MPU9250_FUS_Q_DMP };

// Lower-case digits without prefix or padding: 255 becomes ff. The same text goes into the log
// lines and into the search for a missing recording.
QString hex(quint64 serial)
{
    return QString::number(serial, 16);
}

// Samples hold the scalar part first, then x, y and z, as the QQuaternion constructor takes them.
// value() gives 0 for an element the sample lacks, where at() would require it to exist.
QQuaternion storedQuaternion(const QList<double>& sample)
{
    return QQuaternion(float(sample.value(0)), float(sample.value(1)), float(sample.value(2)),
                       float(sample.value(3)));
}

}

CommonProcessor::~CommonProcessor()
{
    qDebug() << " Destroy common Processor";
}

QString CommonProcessor::name() const
{
    return QStringLiteral("Common ");
}

QString CommonProcessor::shortName() const
{
    return QStringLiteral("Common");
}

// Calls process() directly, so the whole run takes place on the caller's thread before this
// returns.
void CommonProcessor::startProcessing()
{
    process();
}

void CommonProcessor::process()
{
    qCDebug(vnProcessing) << "Try to lock Common processor";
    {
        // The inner braces bound the lock: it is released at their end, so finishProcessing below
        // runs without it.
        QMutexLocker lock(runLock());
        qCDebug(vnProcessing) << "Locked Common processor";
        if (!isLiveMode() && getMeasurement())
            getMeasurement()->loadMeasurementDataFromDisk();
        // An attribute that is absent or not a number reads as 0.
        const quint64 processorId = getAttribute(QStringLiteral("ProcessorId")).toULongLong();
        const QList<quint64> devices = getDevicesToProcess();
        // The angles belong to a pair, so they are computed once per run from the first two
        // devices; further devices are ignored.
        if (processorId == ProcessorController::KGonioMetry) {
            if (devices.size() >= 2)
                anglesBetweenSensors(devices.at(0), devices.at(1));
            else
                qCDebug(vnDsp) << " angles between sensors need two devices, the run has" << devices.size();
        } else if (processorId == ProcessorController::KStrideLength) {
            for (quint64 serial : devices)
                calculateGCT(serial);
        }
        // The two ids handled above also come through here, but processDevice has no case for them
        // and does nothing.
        for (quint64 serial : devices) {
            if (!hasTrackList(serial)) {
                qCDebug(vnDsp).noquote() << " no tracks of device " + hex(serial) + " in the measurement, skipped";
                continue;
            }
            processDevice(processorId, serial);
        }
    }
    qCDebug(vnProcessing) << "Unlocked Common processor";
    finishProcessing();
}

void CommonProcessor::processDevice(quint64 processorId, quint64 serial)
{
    switch (processorId) {
    case ProcessorController::KMagnetoCalibrationProcessor:
        magnetoMeterCalibration(serial);
        compensateWithSphere(processorId, serial);
        break;
    case ProcessorController::KMagnetoCompensationProcessor:
        compensateWithSphere(processorId, serial);
        break;
    case ProcessorController::KMagnetoMagnitudeProcessor:
        // The report needs no result from the calculation: it stays silent when the three raw
        // tracks were recorded.
        calcVecMagMagnetometer(serial, nullptr);
        reportMissingRecording(processorId, serial, kRawMagnetometer);
        break;
    case ProcessorController::KAccelerometerEarthReferenced:
        if (!calcAccEarthReference(serial))
            reportMissingRecording(processorId, serial, kAccEarthInputs);
        break;
    case ProcessorController::KMagnetometerEarthReferenced:
        if (!calcMagEarthReference(serial))
            reportMissingRecording(processorId, serial, kMagEarthInputs);
        break;
    case ProcessorController::KEarthReferencedAndCompensated: {
        // Without a magnetometer the compensation names it; the rotations then name only the rest.
        const bool compensated = compensateWithSphere(processorId, serial);
        calcVecMagMagnetometer(serial, nullptr);
        // The rotation has to stay left of &&: it then runs even when the compensation failed, and
        // just the report is held back, because compensateWithSphere has already made one.
        if (!calcMagEarthReference(serial) && compensated)
            reportMissingRecording(processorId, serial, kMagEarthInputs);
        if (!calcAccEarthReference(serial))
            reportMissingRecording(processorId, serial, kAccEarthInputs);
        calcMagEarthAngle(serial, nullptr);
        break;
    }
    case ProcessorController::KCountTags:
        countTagTypes(serial);
        break;
    case ProcessorController::KDecaSpeed:
        calculateSpeedDeca(serial);
        break;
    case ProcessorController::KSprintsDetection:
        detectSprints(serial);
        break;
    case ProcessorController::KGyroCompensatedProcessor:
        calcGyroCompensated(serial);
        break;
    default:
        break;
    }
}

// Returns whether the compensation succeeded. On failure the missing recording has been reported
// here, so a caller need not report it again.
bool CommonProcessor::compensateWithSphere(quint64 processorId, quint64 serial)
{
    // The ideal sphere is drawn beside the compensated field; without a field it has no place.
    if (magnetoMeterCompensationDynamic(serial)) {
        generateIdealMagnetoSphere(serial);
        return true;
    }
    reportMissingRecording(processorId, serial, kRawMagnetometer);
    return false;
}

// Safe to call after any failed calculation: it reports nothing for a device that is not a sensor,
// nor when missingRecording returns an empty text because the failure had another cause.
void CommonProcessor::reportMissingRecording(quint64 processorId, quint64 serial, const QList<quint16>& trackIds)
{
    Measurement* measurement = getMeasurement();
    if (!ProcessorCatalogue::isSensor(measurement, serial))
        return;
    const QString missing = ProcessorCatalogue::missingRecording(measurement, hex(serial), trackIds);
    if (!missing.isEmpty())
        reportShortfall(ProcessorCatalogue::processingName(int(processorId)) + QStringLiteral(": ") + missing);
}

// Subtracts from each gyroscope axis its own average over the opening stretch. Both id lists are
// in x, y, z order, and the loop pairs them by index, so they must keep the same order and length.
bool CommonProcessor::calcGyroCompensated(quint64 serial)
{
    const QString name = QString::fromLatin1(Q_FUNC_INFO);
    const QList<quint16> rawIds { TrackIds::MPU9250_GYR_X_RAW, TrackIds::MPU9250_GYR_Y_RAW, TrackIds::MPU9250_GYR_Z_RAW };
    const QList<quint16> compIds { TrackIds::DSP_GYR_X_COMP, TrackIds::DSP_GYR_Y_COMP, TrackIds::DSP_GYR_Z_COMP };
    if (!hasTrackList(serial)) {
        qCDebug(vnDsp) << " not all input tracks found for calcGonioMetry, aborting ";
        return true;
    }
    // The inputs first: without a gyroscope no empty compensated tracks are left behind.
    bool ok = false;
    const QMap<quint16, Track*> inputs = getInputTracks(serial, rawIds, name, &ok);
    if (!ok) {
        qCDebug(vnDsp) << " not all input tracks found for calcGonioMetry, aborting ";
        reportMissingRecording(ProcessorController::KGyroCompensatedProcessor, serial, rawIds);
        return true;
    }
    const QMap<quint16, Track*> outputs = createOutputTracks(serial, compIds, name, &ok);
    qCDebug(vnDsp) << "Created outputtracks: " << ok;
    if (!ok) {
        qCDebug(vnDsp) << " not all input tracks found for calcGonioMetry, aborting ";
        return true;
    }
    clearTracks(outputs);
    for (int axis = 0; axis < rawIds.size(); ++axis) {
        Track* raw = inputs.value(rawIds.at(axis));
        const double offset = calcAverage(raw, 0, kGyroOffsetTo);
        // Passed negated because addOffsetToTrack adds: with an average of 1.5, a raw 2.0 is
        // stored as 0.5.
        addOffsetToTrack(raw, outputs.value(compIds.at(axis)), -offset);
    }
    return true;
}

// Replaces the output's samples with the input's, each shifted by offset, under unchanged sample
// numbers. Working one chunk at a time keeps the buffers at the size of a chunk; samples and
// values are declared outside the loop so that their memory can be reused.
void CommonProcessor::addOffsetToTrack(Track* input, Track* output, double offset)
{
    output->clearSamples();
    RangeSamples samples;
    std::vector<double> values;
    for (const SampleRange& range : chunkRanges(input)) {
        TrackRangeRequests pins;
        pins.request(input, range.from, range.to);
        samples.read(input, range.from, range.to);
        const int n = samples.size();
        values.resize(size_t(n));
        for (int i = 0; i < n; ++i)
            values[size_t(i)] = samples.value(i) + offset;
        if (n > 0)
            output->addScalarSamples(samples.numbers(), values.data(), n);
    }
    output->saveAndReleaseAll();
}

// Writes the points of a sphere of radius 20 around the origin, the shape to compare the
// compensated field with. The points do not depend on any recording, and nothing is written until
// all three tracks exist.
void CommonProcessor::generateIdealMagnetoSphere(quint64 serial)
{
    qCDebug(vnDsp).noquote() << " Start generateIdealMagnetoSphere for device: " + hex(serial);
    const QList<uint> ids { TrackIds::MAG_X_IDEAL, TrackIds::MAG_Y_IDEAL, TrackIds::MAG_Z_IDEAL };
    QList<Track*> tracks;
    for (uint id : ids) {
        Track* track = newTrack(serial, id);
        if (!track) {
            qCDebug(vnDsp).noquote() << " no ideal sphere for device: " + hex(serial);
            return;
        }
        tracks << track;
    }
    QVector<quint32> numbers;
    QVector<double> x;
    QVector<double> y;
    QVector<double> z;
    const QVector3D v(kSphereRadius, 0.0f, 0.0f);
    quint32 n = 0;
    for (int i = 0; i < kSphereSteps; ++i) {
        for (int j = 0; j < kSphereSteps; ++j) {
            // The arguments are pitch about x, yaw about y and roll about z, with roll applied
            // first. Roll swings the vector away from the x axis and pitch then carries it round
            // that axis: i = 5 and j = 5, 90° each, take (20, 0, 0) through (0, 20, 0) to (0, 0,
            // 20). At j = 0 pitch has no effect, so that point comes up for every i.
            const QQuaternion r = QQuaternion::fromEulerAngles(kSphereStepDegrees * float(i), 0.0f,
                                                               kSphereStepDegrees * float(j));
            const QVector3D w = r.rotatedVector(v);
            // Counted up before use, so the points are numbered 1 to 400, alike in all three
            // tracks.
            numbers << ++n;
            x << double(w.x());
            y << double(w.y());
            z << double(w.z());
        }
    }
    tracks.at(0)->addScalarSamples(numbers.constData(), x.constData(), numbers.size());
    tracks.at(1)->addScalarSamples(numbers.constData(), y.constData(), numbers.size());
    tracks.at(2)->addScalarSamples(numbers.constData(), z.constData(), numbers.size());
    for (Track* track : qAsConst(tracks))
        track->saveAndReleaseAll();
    qCDebug(vnDsp).noquote() << " Done generateIdealMagnetoSphere for device: " + hex(serial);
}

// Computes the orientation of the second sensor relative to the first and splits it into three
// angles in radians. Both sensors receive the same angles, numbered by the first one's samples.
// Returns false, before any output is made, when either orientation track is absent.
bool CommonProcessor::anglesBetweenSensors(quint64 first, quint64 second)
{
    const QString name = QString::fromLatin1(Q_FUNC_INFO);
    const QList<quint16> quaternionId { TrackIds::DSP_QUAT_MADGWICK };
    bool firstFound = false;
    bool secondFound = false;
    Track* a = getInputTracks(first, quaternionId, name, &firstFound).value(TrackIds::DSP_QUAT_MADGWICK);
    Track* b = getInputTracks(second, quaternionId, name, &secondFound).value(TrackIds::DSP_QUAT_MADGWICK);
    if (!firstFound || !secondFound || !a || !b) {
        qDebug() << " Not all Tracks found for anglesBetweenSensors!";
        return false;
    }
    const QList<quint16> angleIds { TrackIds::DSP_GONIO_PITCH, TrackIds::DSP_GONIO_YAW, TrackIds::DSP_GONIO_ROLL };
    bool ok = false;
    const QMap<quint16, Track*> firstAngles = createOutputTracks(first, angleIds, name, &ok);
    // One sensor named twice keeps one set: making it again would replace the tracks just made.
    const QMap<quint16, Track*> secondAngles = second == first ? QMap<quint16, Track*>()
                                                               : createOutputTracks(second, angleIds, name, &ok);
    // The map sizes are tested because ok holds just the result of the last call. When both
    // serials are equal, secondAngles is empty on purpose and is left out of the test.
    if (firstAngles.size() != angleIds.size() || (second != first && secondAngles.size() != angleIds.size())) {
        qDebug() << " Not all Tracks found for anglesBetweenSensors!";
        return false;
    }
    clearTracks(firstAngles);
    clearTracks(secondAngles);
    // The chunks of the first sensor set the ranges, and the second is read over the same sample
    // numbers.
    for (const SampleRange& range : chunkRanges(a)) {
        TrackRangeRequests pins;
        pins.request(a, range.from, range.to);
        pins.request(b, range.from, range.to);
        const QPair<QList<uint>, QList<QList<double>>> pa = a->getVectorSamplePairs(range.from, range.to);
        const QPair<QList<uint>, QList<QList<double>>> pb = b->getVectorSamplePairs(range.from, range.to);
        // The shorter list limits the loop, so neither at(i) runs past its end.
        const int n = std::min(pa.first.size(), pb.first.size());
        QVector<quint32> numbers(n);
        QVector<double> angles[3] = { QVector<double>(n), QVector<double>(n), QVector<double>(n) };
        for (int i = 0; i < n; ++i) {
            // Multiplying by the inverse of the first orientation takes out what both share: equal
            // orientations give the identity and three zero angles.
            const QQuaternion r = storedQuaternion(pb.second.at(i)) * storedQuaternion(pa.second.at(i)).inverted();
            const QMatrix3x3 m = r.toRotationMatrix();
            numbers[i] = pa.first.at(i);
            // The order follows angleIds: the angle about x goes to the pitch track, about y to
            // yaw and about z to roll. A relative turn of 90° about z has m(1, 0) = 1 and m(0, 0)
            // = 0, so angles[2] is about 1.571 and the others are 0.
            angles[0][i] = std::atan2(double(m(2, 1)), double(m(2, 2)));
            // Single precision can put the element a little beyond ±1.
            angles[1][i] = std::asin(std::clamp(-double(m(2, 0)), -1.0, 1.0));
            angles[2][i] = std::atan2(double(m(1, 0)), double(m(0, 0)));
        }
        if (n == 0)
            continue;
        for (int k = 0; k < angleIds.size(); ++k) {
            firstAngles.value(angleIds.at(k))->addScalarSamples(numbers.constData(), angles[k].constData(), n);
            if (second != first)
                secondAngles.value(angleIds.at(k))->addScalarSamples(numbers.constData(), angles[k].constData(), n);
        }
    }
    saveAndReleaseTracks(firstAngles);
    saveAndReleaseTracks(secondAngles);
    return true;
}
