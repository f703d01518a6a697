/*
 * Computes an orientation track for each sensor of a measurement that recorded an accelerometer
 * and a gyroscope. process() runs the gyroscope offset and, where there is a raw magnetometer, its
 * compensation, then calls calcQuaternions(), which reads the tracks those steps made. There the
 * inputs are read in blocks through cursors, fed step by step to the chosen filter, and the
 * resulting state is written in batches. The filter state and the sample frequency are members
 * shared by all sensors, so both are set anew before a sensor's first step.
 */
#include "quaternionprocessor.h"

#include "commonprocessor.h"
#include "logcategories.h"
#include "measurement.h"
#include "processorcatalogue.h"
#include "processorcontroller.h"
#include "samplecursor.h"
#include "track.h"
#include "trackids.h"
#include "tracklist.h"

#include <QDebug>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr double kGyroscopeDivisor = 60.0;
// Samples per write; with four values each, the writer's value buffer holds 32768 doubles.
constexpr int kOutputBatch = 8192;
// Steps whose inputs are read together.
constexpr int kInputBlock = 1024;
const char* const kMissingInputs = "ERROR in QuaternionProcessor: Not all required input tracks available, exiting...";
const QList<quint16> kRequiredTracks { TrackIds::MPU9250_ACC_X_RAW, TrackIds::MPU9250_ACC_Y_RAW,
                                       TrackIds::MPU9250_ACC_Z_RAW, TrackIds::MPU9250_GYR_X_RAW,
                                       TrackIds::MPU9250_GYR_Y_RAW, TrackIds::MPU9250_GYR_Z_RAW };
const QList<quint16> kRawMagnetometer { TrackIds::MPU9250_MAG_X_RAW, TrackIds::MPU9250_MAG_Y_RAW,
                                        TrackIds::MPU9250_MAG_Z_RAW };

// The inputs of a block of filter steps: accelerometer, gyroscope and magnetometer values by axis,
// and where the compensated and the raw magnetometer values came from.
struct InputBlock
{
    // Rows 0 to 2 are the accelerometer, 3 to 5 the gyroscope and 6 to 8 the compensated
    // magnetometer, each in the order x, y, z.
    double values[9][kInputBlock];
    // One row serves all three raw axes, each overwriting the last: only the positions of the raw
    // samples are used, not their values.
    double rawValues[kInputBlock];
    // Rows 0 to 2 belong to the compensated axes and 3 to 5 to the raw ones, so row i is compared
    // with row i + 3.
    qint64 foundAt[6][kInputBlock];
};

// Output samples gathered and written in batches.
class QuaternionWriter
{
public:
    explicit QuaternionWriter(Track* track)
        : m_track(track)
        , m_numbers(kOutputBatch)
        , m_values(4 * kOutputBatch)
    {
    }
    ~QuaternionWriter() { flush(); }

    void add(quint32 n, const OrientationState& s)
    {
        m_numbers[m_count] = n;
        // Four values per sample, one sample after the other: sample 3 of the batch fills places
        // 12 to 15.
        double* q = m_values.data() + 4 * m_count;
        q[0] = s.q0;
        q[1] = s.q1;
        // The signs change only in what is stored; the state stays as the filter left it for the
        // next step. A state of (0.5, 0.5, 0.5, 0.5) is stored as (0.5, 0.5, -0.5, -0.5).
        q[2] = -s.q2;
        q[3] = -s.q3;
        if (++m_count == size_t(kOutputBatch))
            flush();
    }
    void flush()
    {
        if (m_count > 0)
            m_track->addVectorSamples(m_numbers.data(), m_values.data(), 4, int(m_count));
        m_count = 0;
    }

private:
    Track* m_track;
    std::vector<quint32> m_numbers;
    std::vector<double> m_values;
    // Samples gathered since the last write.
    size_t m_count = 0;
};

}

double QuaternionProcessor::sampleFrequencyOf(quint16 samplingRate, quint16 downSampling)
{
    // The division is done in integers before the conversion: 100 over 3 gives 33.0, and 5 over 10
    // gives 0.0, which calcQuaternions() turns down.
    return double(samplingRate / std::max<quint16>(downSampling, 1));
}

void QuaternionProcessor::process()
{
    // Reports no end of its own: its run ends when this returns.
    Measurement* measurement = getMeasurement();
    // Emptied before the measurement is checked, so that a run without one does not show the
    // sensors of the run before.
    m_withoutInputs.clear();
    if (!measurement)
        return;
    // Both steps are made once and used again for each sensor; only their deviceSerial attribute
    // changes in the loop.
    CommonProcessor gyroscopeOffset;
    CommonProcessor magnetometer;
    for (CommonProcessor* step : { &gyroscopeOffset, &magnetometer })
        step->setMeasurement(measurement);
    gyroscopeOffset.setAttribute(QStringLiteral("ProcessorId"), int(ProcessorController::KGyroCompensatedProcessor));
    magnetometer.setAttribute(QStringLiteral("ProcessorId"), int(ProcessorController::KMagnetoCompensationProcessor));
    for (CommonProcessor* step : { &gyroscopeOffset, &magnetometer }) {
        step->setStepOfRun(true);
        step->setChunkRegistry(chunkRegistry());
    }
    const QString label = ProcessorCatalogue::processingName(
            getAttribute(QStringLiteral("quatAlgo")).toInt() == QUAT_MAHONY
                    ? ProcessorController::KQuaternionProcessorMahony
                    : ProcessorController::KQuaternionProcessorMadgwick);
    for (quint64 serial : measurement->getDeviceSerials()) {
        const QString device = QString::number(serial, 16);
        // Without the accelerometer or the gyroscope there is nothing to filter: nothing is made
        // for the sensor, not even the compensated tracks the filter would have read.
        const QString missing = ProcessorCatalogue::missingRecording(measurement, device, kRequiredTracks);
        if (!missing.isEmpty()) {
            qDebug() << kMissingInputs;
            // Devices that are no sensors are passed over without a note, as no orientation is
            // expected of them.
            if (!ProcessorCatalogue::isSensor(measurement, serial))
                continue;
            // Kept even when the notes are off, for a caller that reads sensorsWithoutInputs() and
            // tells of them itself.
            m_withoutInputs.insert(serial, missing);
            if (m_notesMissingInputs)
                reportShortfall(label + QStringLiteral(": ") + missing);
            continue;
        }
        gyroscopeOffset.setAttribute(QStringLiteral("deviceSerial"), serial);
        // Must come before calcQuaternions(), which reads the compensated gyroscope and gives up
        // without it.
        gyroscopeOffset.process();
        // The magnetometer is optional; a sensor without one is filtered in the reduced form.
        if (measurement->hasDeviceTracks(device, kRawMagnetometer)) {
            magnetometer.setAttribute(QStringLiteral("deviceSerial"), serial);
            magnetometer.process();
            // The step's own texts are not passed on; a single note in the terms of this run
            // stands for them.
            if (!magnetometer.takeShortfalls().isEmpty())
                reportShortfall(label + QStringLiteral(": ")
                                + tr("the magnetometer could not be compensated (the sensor was not turned "
                                     "enough), the orientation went without it there"));
        }
        calcQuaternions(serial);
    }
}

void QuaternionProcessor::calcQuaternions(quint64 deviceSerial)
{
    Measurement* measurement = getMeasurement();
    const QString device = QString::number(deviceSerial, 16);
    // Checked here too, because this method is public and can be called without process().
    if (!measurement || !measurement->hasDeviceTracks(device, kRequiredTracks)) {
        qDebug() << kMissingInputs;
        return;
    }
    const int algorithm = getAttribute(QStringLiteral("quatAlgo")).toInt();
    if (algorithm != QUAT_MADGWICK && algorithm != QUAT_MAHONY) {
        qDebug() << "ERROR in QuaternionProcessor: No quaternion algo chosen, exiting...";
        return;
    }
    std::array<Track*, 3> acc {};
    std::array<Track*, 3> gyro {};
    std::array<Track*, 3> mag {};
    std::array<Track*, 3> rawMag {};
    for (int axis = 0; axis < 3; ++axis) {
        // The ids of the axes must follow one another: the id for x plus 1 is y, plus 2 is z. This
        // holds for all four groups.
        acc[axis] = findTrack(deviceSerial, quint16(TrackIds::MPU9250_ACC_X_RAW + axis));
        gyro[axis] = findTrack(deviceSerial, quint16(TrackIds::DSP_GYR_X_COMP + axis));
        mag[axis] = findTrack(deviceSerial, quint16(TrackIds::MAG_X_COMP + axis));
        rawMag[axis] = findTrack(deviceSerial, quint16(TrackIds::MPU9250_MAG_X_RAW + axis));
    }
    // The compensations before may have failed: without the gyroscope there is nothing to filter,
    // without a whole magnetometer every step takes the reduced form.
    if (std::count(acc.begin(), acc.end(), nullptr) + std::count(gyro.begin(), gyro.end(), nullptr) > 0) {
        qDebug() << kMissingInputs;
        return;
    }
    // One missing axis drops all three, so that mag[0] alone tells later whether there is a
    // magnetometer.
    if (std::count(mag.begin(), mag.end(), nullptr) > 0)
        mag = {};
    // A factor of 0 counts as 1; a step of 0 would never move the loop below forward.
    const quint64 step = std::max<quint16>(acc[0]->getDownSampling(), 1);
    m_sampleFrequency = sampleFrequencyOf(measurement->getSamplingRate(), acc[0]->getDownSampling());
    // The time step is 1 over this frequency, so zero has to be stopped here, before an output
    // track is made.
    if (m_sampleFrequency <= 0.0) {
        qCWarning(vnDsp).noquote() << "no orientation for device" << device << ": a sampling rate of"
                                   << measurement->getSamplingRate() << "with down-sampling" << step
                                   << "gives no sample frequency";
        return;
    }
    const quint16 outputId = algorithm == QUAT_MADGWICK ? TrackIds::DSP_QUAT_MADGWICK : TrackIds::DSP_QUAT_MAHONY;
    Track* output = newTrack(deviceSerial, outputId);
    if (!output) {
        qCWarning(vnDsp).noquote() << "no orientation track for device" << device;
        return;
    }
    output->clearSamples();
    // The state is shared by all sensors: without this, a sensor would start from the last
    // orientation of the one before.
    m_state.resetOrientation();
    if (acc[0]->getNumberOfSamples() > 0) {
        // The order of the groups sets the indices used below: 0 to 2 accelerometer, 3 to 5
        // gyroscope, 6 to 8 compensated and 9 to 11 raw magnetometer. Missing tracks get a cursor
        // too, to keep the places, but it is not read.
        std::vector<std::unique_ptr<SampleCursor>> cursors;
        for (const std::array<Track*, 3>* tracks : { &acc, &gyro, &mag, &rawMag }) {
            for (Track* track : *tracks)
                cursors.push_back(std::make_unique<SampleCursor>(track));
        }
        const bool withMagnetometer = mag[0] != nullptr;
        // The compensation leaves out the samples it could not compensate: where the raw field
        // has a sample that the compensated one lacks, the step goes without the magnetometer.
        const bool checkGaps = withMagnetometer && std::count(rawMag.begin(), rawMag.end(), nullptr) == 0;
        const double dt = 1.0 / m_sampleFrequency;
        QuaternionWriter writer(output);
        const auto in = std::make_unique<InputBlock>();
        bool reported = false;
        const quint64 first = acc[0]->getMinSampleNumber();
        const quint64 last = acc[0]->getMaxSampleNumber();
        // Sample numbers 0 to 2500 at step 1 give blocks from 0, 1024 and 2048 with 1024, 1024 and
        // 453 steps. At step 2 a full block spans 2048 sample numbers.
        for (quint64 from = first; from <= last; from += step * kInputBlock) {
            // Every input of the block's steps first, each cursor moving over the block in one go.
            const int count = int(std::min<quint64>(kInputBlock, (last - from) / step + 1));
            // Inputs that hold every step's own sample are read in place, the others copied.
            const int inputs = withMagnetometer ? 9 : 6;
            const double* columns[9] = {};
            for (int i = 0; i < inputs; ++i) {
                qint64* foundAt = checkGaps && i >= 6 ? in->foundAt[i - 6] : nullptr;
                // Reading in place needs neighbouring samples and gives no positions, so
                // down-sampled tracks and axes checked for gaps are copied instead. A null result
                // also leads to the copy.
                if (step == 1 && !foundAt)
                    columns[i] = cursors[size_t(i)]->valuesInPlace(uint(from), count);
                if (!columns[i]) {
                    cursors[size_t(i)]->read(uint(from), uint(step), count, in->values[i], foundAt);
                    columns[i] = in->values[i];
                }
            }
            for (int i = 0; i < 3 && checkGaps; ++i)
                cursors[size_t(i + 9)]->read(uint(from), uint(step), count, in->rawValues, in->foundAt[i + 3]);
            for (int k = 0; k < count; ++k) {
                const quint64 n = from + quint64(k) * step;
                double v[9];
                for (int i = 0; i < 6; ++i)
                    v[i] = columns[i][k];
                bool magnetometerHere = withMagnetometer;
                // A compensated value that came from sample 499 beside a raw one from 500 marks a
                // gap. One such axis is enough to leave the magnetometer out of this step.
                for (int i = 0; i < 3 && checkGaps; ++i)
                    magnetometerHere = magnetometerHere && in->foundAt[i][k] == in->foundAt[i + 3][k];
                // Three zeros tell the filter that this step has no magnetometer.
                for (int i = 6; i < 9; ++i)
                    v[i] = magnetometerHere ? columns[i][k] : 0.0;
                // Scaled in the copy v, since a column may point at the track's own samples.
                for (int i = 3; i < 6; ++i)
                    v[i] /= kGyroscopeDivisor;
                // The filter takes the gyroscope first, then the accelerometer, while v begins
                // with the accelerometer; hence 3 to 5 come before 0 to 2.
                const bool taken = algorithm == QUAT_MADGWICK
                        ? orientation::madgwickUpdate(m_state, dt, v[3], v[4], v[5], v[0], v[1], v[2], v[6], v[7], v[8])
                        : orientation::mahonyUpdate(m_state, dt, v[3], v[4], v[5], v[0], v[1], v[2], v[6], v[7], v[8]);
                // Warned of once per sensor, or a long faulty stretch would fill the log.
                if (!taken && !reported) {
                    qCWarning(vnDsp).noquote() << "device" << device << "has samples that are not finite, first at" << n
                                               << "; the orientation is held over them";
                    reported = true;
                }
                // Written also when the step was not taken, repeating the held orientation, so the
                // output has a sample for every step.
                writer.add(quint32(n), m_state);
            }
        }
    }
    // The writer has gone out of scope by now and its destructor has written the last, partly
    // filled batch; saving inside its scope would miss those samples.
    output->saveAndReleaseAll();
}

void QuaternionProcessor::madgwickUpdate(double gx, double gy, double gz, double ax, double ay, double az, double mx,
                                         double my, double mz)
{
    // The frequency starts at 0, so setSampleFrequency() or a calcQuaternions() run must have set
    // it before. At 100 hertz the step is 0.01 seconds.
    orientation::madgwickUpdate(m_state, 1.0 / m_sampleFrequency, gx, gy, gz, ax, ay, az, mx, my, mz);
}

void QuaternionProcessor::madgwickUpdateImu(double gx, double gy, double gz, double ax, double ay, double az)
{
    // Works on the same state as the full form, so the two can be mixed from step to step.
    orientation::madgwickUpdateImu(m_state, 1.0 / m_sampleFrequency, gx, gy, gz, ax, ay, az);
}

void QuaternionProcessor::mahonyUpdate(double gx, double gy, double gz, double ax, double ay, double az, double mx,
                                       double my, double mz)
{
    // Whether the step was taken is not passed on; a caller can only compare filterState() before
    // and after.
    orientation::mahonyUpdate(m_state, 1.0 / m_sampleFrequency, gx, gy, gz, ax, ay, az, mx, my, mz);
}

void QuaternionProcessor::mahonyUpdateImu(double gx, double gy, double gz, double ax, double ay, double az)
{
    // Needs the frequency set beforehand, like the other single steps.
    orientation::mahonyUpdateImu(m_state, 1.0 / m_sampleFrequency, gx, gy, gz, ax, ay, az);
}

QString QuaternionProcessor::name() const
{
    return QStringLiteral("Quaternion Processor");
}

QString QuaternionProcessor::shortName() const
{
    return QStringLiteral("Generic");
}
