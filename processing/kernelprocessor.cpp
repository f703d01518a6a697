/*
 * Runs numeric kernels over a device's tracks: samples are copied into KernelArrays, a kernel
 * fills output arrays, and these become samples of the output tracks. The computations that write
 * tracks share a frame: beginComputation() finds the inputs and readies the outputs, the body
 * fills them, and endComputation() saves and releases them. Ground contact, speed, sprints and
 * magnetometer compensation go chunk by chunk, pinning each range while it is worked on. Sprint
 * detection reads the track that the speed computation writes, so speed has to be made first. The
 * magnetometer calibration stands apart: it reads a fixed window and saves a record to disk
 * instead of a track.
 */
#include "kernelprocessor.h"

#include "calibrationdatamatrix.h"
#include "chunkranges.h"
#include "ellipsoidfit.h"
#include "groundcontacttime.h"
#include "logcategories.h"
#include "magcompensation.h"
#include "measurement.h"
#include "samplecollector.h"
#include "sprintdetection.h"
#include "track.h"
#include "trackids.h"
#include "trackrangerequests.h"
#include "uwbspeed.h"

#include <QDebug>
#include <QVariantMap>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr quint16 kUserTags = 2049;
constexpr quint16 kUserTagCounts = 2050;
// The window of a calibration, whatever the recording's length or rate.
constexpr quint32 kCalibrationFrom = 20000;
constexpr quint32 kCalibrationTo = 43000;
// Compared with the sample count of the whole track, not of the window; 3000 samples are 30
// seconds at 100 Hz.
constexpr uint kCalibrationMinSamples = 3000;
// The speed kernel needs this many positions for one value.
constexpr int kSpeedMinPositions = 17;
// Both the speed and the sprint kernel are given this rate. The two have to agree, since the
// second works on the values the first produced.
constexpr double kUwbRate = 20.0;
constexpr double kSprintMinSpeed = 15.0;
constexpr double kSprintMinDuration = 1.0;

QString hex(quint64 serial)
{
    return QString::number(serial, 16);
}

// Stores the first count values under the first count sample numbers, pairing them by position.
// The count must not be negative or exceed the length of either; with 0 nothing is stored.
void writeAt(Track* track, const QList<uint>& sampleNumbers, const KernelArray& values, int count)
{
    QVector<quint32> numbers(count);
    std::copy_n(sampleNumbers.cbegin(), count, numbers.begin());
    if (count > 0)
        track->addScalarSamples(numbers.constData(), numArrayData<double>(values.get()), count);
}

// False as soon as one value is NaN or infinite, which is how the calibration recognises a fit
// that did not succeed.
bool allFinite(const double* values, int count)
{
    return std::all_of(values, values + count, [](double v) { return std::isfinite(v); });
}

}

KernelProcessor::~KernelProcessor()
{
    qCDebug(vnDsp) << " Kernel Processor got destroyed.";
}

// ---- arrays -------------------------------------------------------------------------------------

KernelArray KernelProcessor::createArray(int count)
{
    return KernelArrays::zeros(count);
}

KernelArray KernelProcessor::listToArray(const QList<double>& values)
{
    return KernelArrays::fromValues(values);
}

KernelArray KernelProcessor::sampleNumbersToArray(const QList<quint32>& sampleNumbers)
{
    return KernelArrays::fromSampleNumbers(sampleNumbers);
}

// Copies one input's range into a one-dimensional array of doubles: the sample numbers when
// sampleNumbers is true, else the values. Two calls that differ only in that flag give arrays that
// line up element by element, as long as the track is not changed between them. A track missing
// from the inputs gives an empty array and a warning, so callers have to compare lengths before
// they hand arrays to a kernel.
KernelArray KernelProcessor::trackToArray(const QMap<quint16, Track*>& inputs, quint64 serial, quint16 trackId,
                                          quint32 from, quint32 to, bool sampleNumbers)
{
    Track* track = inputs.value(trackId);
    if (!track) {
        qCWarning(vnDsp).noquote() << " Track " + QString::number(trackId) + " of device " + hex(serial)
                + " is no input of this computation";
        return createArray(0);
    }
    // The samples are counted, then copied straight into the array, one chunk's range requested
    // at a time; nothing stores into the track in between.
    QMutexLocker locker(track->getChunkListMutex());
    // The lock taken above is held until the return, so the counting pass and the copying pass see
    // the same ranges and the same samples.
    const QVector<SampleRange> ranges = disjointChunkRanges(track, from, to);
    qint64 total = 0;
    for (const SampleRange& range : ranges) {
        TrackRangeRequests pins;
        pins.request(track, range.from, range.to);
        track->visitScalarSamples(range.from, range.to,
                                  [&total](const ChunkSamples::ScalarSpan& span) { total += span.count; });
    }
    // Arrays are sized with an int, so a larger total is cut to the int maximum. The room is then
    // read back from the array itself, and the second pass keeps to that and not to the total.
    KernelArray array = createArray(int(std::min<qint64>(total, std::numeric_limits<int>::max())));
    double* out = numArrayData<double>(array.get());
    const qint64 room = KernelArrays::count(array);
    qint64 filled = 0;
    for (const SampleRange& range : ranges) {
        TrackRangeRequests pins;
        pins.request(track, range.from, range.to);
        track->visitScalarSamples(range.from, range.to, [&](const ChunkSamples::ScalarSpan& span) {
            // Each span is clipped to the room that is left, so the copy cannot run past the
            // block. Spans of 300 and 200 samples fill positions 0 to 299 and 300 to 499; once the
            // array is full, n is 0 and nothing more is copied.
            const int n = int(std::min<qint64>(span.count, room - filled));
            if (sampleNumbers)
                std::copy_n(span.numbers, n, out + filled);
            else
                std::copy_n(span.values, n, out + filled);
            filled += n;
        });
    }
    return array;
}

// ---- the frame of a computation -----------------------------------------------------------------

bool KernelProcessor::hasTrackList(quint64 serial) const
{
    // Without a measurement the second call is not made and the answer is false.
    return getMeasurement() && getMeasurement()->findOrReadDeviceTrackList(serial);
}

// Opens a computation and tells whether it may run. False means no track list, a missing input or
// outputs that could not be made; the abort is already logged, so the caller just returns false
// and does not call endComputation(). On true the inputs are found and the outputs are ready to be
// written. The list of outputs may be empty, for a computation that makes its own later.
bool KernelProcessor::beginComputation(quint64 serial, const Texts& texts, const QString& processorName,
                                       const QList<quint16>& inputIds, const QList<quint16>& outputIds,
                                       Tracks* tracks)
{
    qCDebug(vnDsp).noquote() << QString::fromLatin1(texts.start) + hex(serial);
    // A device without tracks gets none made for it.
    if (!hasTrackList(serial)) {
        qCDebug(vnDsp).noquote() << QString::fromLatin1(texts.abort) + hex(serial) << "(no track list)";
        return false;
    }
    // The inputs first: a computation that cannot run leaves no empty tracks behind.
    bool ok = false;
    tracks->inputs = getInputTracks(serial, inputIds, processorName, &ok);
    if (!ok) {
        qCDebug(vnDsp).noquote() << QString::fromLatin1(texts.abort) + hex(serial);
        return false;
    }
    tracks->outputs = createOutputTracks(serial, outputIds, processorName, &ok);
    qCDebug(vnDsp) << "Created outputtracks: " << ok;
    if (!ok) {
        qCDebug(vnDsp).noquote() << QString::fromLatin1(texts.abort) + hex(serial);
        return false;
    }
    // An output that existed before may hold samples of an earlier run. Without clearing, those
    // would stay wherever the new run writes nothing, for instance in a skipped chunk.
    clearTracks(tracks->outputs);
    return true;
}

// The result is true in every case, so that a computation can end by returning it; whether any
// output was made is for the caller to judge.
bool KernelProcessor::endComputation(quint64 serial, const Texts& texts, const Tracks& tracks)
{
    saveAndReleaseTracks(tracks.outputs);
    qCDebug(vnDsp).noquote() << QString::fromLatin1(texts.done) + hex(serial);
    return true;
}

// ---- ground contact -----------------------------------------------------------------------------

bool KernelProcessor::calculateGCT(quint64 serial)
{
    static const Texts texts { " Start calculate GCT for device: ", " aborted gct processing for device ",
                               " Done gct calculation for device: " };
    // The order matters: the arrays are built by walking this list and passed to the kernel by
    // position, 0 to 2 being the accelerations in x, y and z and 3 the gonio track.
    const QList<quint16> inputIds { TrackIds::ACC_X_EARTH_REF, TrackIds::ACC_Y_EARTH_REF, TrackIds::ACC_Z_EARTH_REF,
                                    TrackIds::DSP_GONIO_Y };
    Tracks tracks;
    if (!beginComputation(serial, texts, QString::fromLatin1(Q_FUNC_INFO), inputIds,
                          { TrackIds::DSP_GROUND_CONTACT_TOE_OFF, TrackIds::DSP_GROUND_CONTACT_IMPACT,
                            TrackIds::DSP_GROUND_CONTACT_TIME },
                          &tracks))
        return false;
    // The collectors live outside the loop and gather the events of all chunks; the output tracks
    // are written once, after the last chunk.
    SampleCollector toeOffs;
    SampleCollector impacts;
    SampleCollector contactTimes;
    // The x acceleration alone sets the ranges; the other three inputs are read over the same
    // sample numbers.
    for (const SampleRange& range : chunkRanges(tracks.inputs.value(TrackIds::ACC_X_EARTH_REF))) {
        TrackRangeRequests pins;
        for (quint16 id : inputIds)
            pins.request(tracks.inputs.value(id), range.from, range.to);
        const KernelArray numbers = trackToArray(tracks.inputs, serial, TrackIds::ACC_X_EARTH_REF, range.from,
                                                 range.to, true);
        std::vector<KernelArray> values;
        for (quint16 id : inputIds)
            values.push_back(trackToArray(tracks.inputs, serial, id, range.from, range.to, false));
        // The kernel matches its inputs by position, so each one needs as many values as there are
        // sample numbers. If three inputs hold 1000 samples and the fourth 990, the chunk is
        // skipped, because values after the gap would be paired with the wrong samples.
        const int n = KernelArrays::count(numbers);
        if (std::any_of(values.cbegin(), values.cend(),
                        [n](const KernelArray& a) { return KernelArrays::count(a) != n; })) {
            qCWarning(vnDsp).noquote() << " inputs of unequal length in gct processing of device " + hex(serial)
                    + ", samples " + QString::number(range.from) + " to " + QString::number(range.to) + " skipped";
            continue;
        }
        const KernelArray toeOffOut = KernelArrays::output(1);
        const KernelArray impactOut = KernelArrays::output(1);
        const KernelArray timeOut = KernelArrays::output(1);
        computeGroundContactTime(numbers.get(), values.at(0).get(), values.at(1).get(), values.at(2).get(),
                                 values.at(3).get(), toeOffOut.get(), impactOut.get(), timeOut.get());
        // Contact time i belongs to toe-off i, so only positions present in both arrays are used.
        const int events = std::min(KernelArrays::count(toeOffOut), KernelArrays::count(timeOut));
        for (int i = 0; i < events; ++i) {
            quint32 s = 0;
            // A toe-off that does not convert to a sample number is dropped together with its
            // contact time, which keeps the two tracks in step.
            if (!SampleCollector::toSampleNumber(KernelArrays::at(toeOffOut, i), &s))
                continue;
            const double contactTime = KernelArrays::at(timeOut, i);
            qDebug() << " sample: " << s << " gct: " << contactTime;
            toeOffs.pulse(s);
            contactTimes.set(s, contactTime);
        }
        // Impacts are walked on their own, since their number need not equal that of the toe-offs.
        for (int i = 0; i < KernelArrays::count(impactOut); ++i) {
            quint32 s = 0;
            if (SampleCollector::toSampleNumber(KernelArrays::at(impactOut, i), &s))
                impacts.pulse(s);
        }
    }
    toeOffs.writeTo(tracks.outputs.value(TrackIds::DSP_GROUND_CONTACT_TOE_OFF));
    impacts.writeTo(tracks.outputs.value(TrackIds::DSP_GROUND_CONTACT_IMPACT));
    contactTimes.writeTo(tracks.outputs.value(TrackIds::DSP_GROUND_CONTACT_TIME));
    return endComputation(serial, texts, tracks);
}

// ---- UWB speed and sprints ----------------------------------------------------------------------

bool KernelProcessor::calculateSpeedDeca(quint64 serial)
{
    static const Texts texts { " Start calculateSpeedDeca for device: ", " aborted Speed processing for device ",
                               " Done speed calculation for device: " };
    Tracks tracks;
    if (!beginComputation(serial, texts, QString::fromLatin1(Q_FUNC_INFO), { TrackIds::DW1000_3DPOSITION_MEDIAN_REF2 },
                          { TrackIds::DW1000_SPEED }, &tracks))
        return false;
    Track* positions = tracks.inputs.value(TrackIds::DW1000_3DPOSITION_MEDIAN_REF2);
    Track* speed = tracks.outputs.value(TrackIds::DW1000_SPEED);
    for (const SampleRange& range : chunkRanges(positions)) {
        TrackRangeRequests pins;
        pins.request(positions, range.from, range.to);
        const QPair<QList<uint>, QList<QList<double>>> pairs = positions->getVectorSamplePairs(range.from, range.to);
        const int n = pairs.first.size();
        // Only this chunk is passed over; the ones after it are still computed, and the speed
        // track has no samples here.
        if (n < kSpeedMinPositions) {
            qCWarning(vnDsp).noquote() << " too few positions (" + QString::number(n) + ") for the speed of device "
                    + hex(serial) + ", samples " + QString::number(range.from) + " to " + QString::number(range.to)
                    + " skipped";
            continue;
        }
        QList<double> x;
        QList<double> y;
        x.reserve(n);
        y.reserve(n);
        for (const QList<double>& position : pairs.second) {
            // value() gives 0.0 for a coordinate the position does not have, so x and y both keep
            // n elements and stay aligned with the sample numbers. Further coordinates are not
            // used.
            x << position.value(0);
            y << position.value(1);
        }
        const KernelArray xs = listToArray(x);
        const KernelArray ys = listToArray(y);
        const KernelArray speeds = KernelArrays::output(1);
        // The kernel needs somewhere to put the headings, but they are not stored; the array is
        // freed at the end of the pass.
        const KernelArray headings = KernelArrays::output(1);
        // The kernel gets the positions and a rate but no sample numbers. These come back in when
        // the result is stored: 100 positions give at most 99 speeds, written under the numbers of
        // positions 0 to 98.
        computeSpeedDeca(xs.get(), ys.get(), kUwbRate, speeds.get(), headings.get());
        // One value per step between positions: the chunk's last sample gets none.
        writeAt(speed, pairs.first, speeds, std::min(KernelArrays::count(speeds), n - 1));
    }
    return endComputation(serial, texts, tracks);
}

bool KernelProcessor::detectSprints(quint64 serial)
{
    static const Texts texts { " Start sprints detection for device: ", " aborted sprints for device ",
                               " Done sprints detection for device: " };
    Tracks tracks;
    if (!beginComputation(serial, texts, QString::fromLatin1(Q_FUNC_INFO), { TrackIds::DW1000_SPEED },
                          { TrackIds::DW1000_SPRINTS }, &tracks))
        return false;
    Track* speed = tracks.inputs.value(TrackIds::DW1000_SPEED);
    Track* sprints = tracks.outputs.value(TrackIds::DW1000_SPRINTS);
    for (const SampleRange& range : chunkRanges(speed)) {
        TrackRangeRequests pins;
        pins.request(speed, range.from, range.to);
        const QPair<QList<uint>, QList<double>> pairs = speed->getScalarSamplePairs(range.from, range.to);
        const int n = pairs.first.size();
        // A range without samples has nothing to flag, so the kernel is not called with an empty
        // array.
        if (n == 0)
            continue;
        const KernelArray speeds = listToArray(pairs.second);
        const KernelArray table = KernelArrays::output(2);
        detectSprintsKernel(speeds.get(), kSprintMinSpeed, kSprintMinDuration, kUwbRate, table.get());
        // One flag per speed sample: 1.0 inside a sprint's [first, last] (1-based positions).
        QVector<double> inSprint(n, 0.0);
        // The table lies column after column: row r of column c is at c * rows + r, so with 3
        // sprints the end of the second one is at SPRINT_END * 3 + 1. A result that is not
        // two-dimensional or has too few columns counts as no sprints, and all flags stay 0.0.
        const int rows = table->dimensionCount == 2 ? table->sizes[0] : 0;
        if (rows > 0 && table->sizes[1] >= SPRINT_COLUMNS && KernelArrays::count(table) >= rows * SPRINT_COLUMNS) {
            for (int r = 0; r < rows; ++r) {
                // Both ends are clamped to 1..n, because they index inSprint below. A NaN passes
                // through std::max and std::min here, since it is their first argument and every
                // comparison with it is false, and so reaches the test that drops the row.
                const double first = std::max(KernelArrays::at(table, SPRINT_START * rows + r), 1.0);
                const double last = std::min(KernelArrays::at(table, SPRINT_END * rows + r), double(n));
                // Also false for NaN.
                if (!(first <= last))
                    continue;
                // The 1-based, inclusive range turns into 0-based indexes: a sprint from 41 to 90
                // sets flags 40 to 89, which are 50 samples.
                for (int k = int(first) - 1; k < int(last); ++k)
                    inSprint[k] = 1.0;
            }
        }
        QVector<quint32> numbers(n);
        std::copy(pairs.first.cbegin(), pairs.first.cend(), numbers.begin());
        // Samples outside a sprint are written too, as 0.0, so the sprint track has a sample at
        // each number the speed track has in this range.
        sprints->addScalarSamples(numbers.constData(), inSprint.constData(), n);
    }
    return endComputation(serial, texts, tracks);
}

// ---- user tags ----------------------------------------------------------------------------------

bool KernelProcessor::countTagTypes(quint64 serial)
{
    static const Texts texts { " Start counting Tag Types for device: ", " aborted counting tags for device ",
                               " Done counting tags for device: " };
    Tracks tracks;
    if (!beginComputation(serial, texts, QString::fromLatin1(Q_FUNC_INFO), { kUserTags }, { kUserTagCounts },
                          &tracks))
        return false;
    Track* tags = tracks.inputs.value(kUserTags);
    // The tags are read in one go over their whole range, not by chunk, because the counts have to
    // span all of them.
    const uint from = tags->getMinSampleNumber();
    const uint to = tags->getMaxSampleNumber();
    TrackRangeRequests pins;
    pins.request(tags, from, to);
    QMap<QString, int> counts;
    for (const QVariantMap& tag : tags->getVariantMapSamplePairs(from, to).second) {
        qDebug() << " Tag: " << tag;
        // A map visits its keys ascending: the text does not depend on the order they were set in.
        QString keyText;
        for (auto it = tag.constBegin(); it != tag.constEnd(); ++it)
            keyText += it.key() + QStringLiteral(": ") + it.value().toString() + QLatin1Char(' ');
        // A text seen for the first time starts at 0 and becomes 1. Two tags with type jump and
        // one with type run give "type: jump " the count 2 and "type: run " the count 1. Tags
        // count as equal only when all their keys and values match.
        ++counts[keyText];
    }
    // The counts hold their own strings, so the tag chunks are no longer needed once the loop is
    // done.
    pins.releaseAll();
    QVariantMap result;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        result.insert(it.key(), it.value());
    // The whole result is a single sample at number 0, a map from tag text to count; without tags
    // that map is empty.
    tracks.outputs.value(kUserTagCounts)->AddVariantMapSample(0, result);
    return endComputation(serial, texts, tracks);
}

// ---- magnetometer -------------------------------------------------------------------------------

bool KernelProcessor::magnetoMeterCompensationDynamic(quint64 serial)
{
    static const Texts texts { " Start magnetoMeterCompensationDynamic for device: ",
                               " aborted magnetoMeterCompensationDynamic for device ",
                               " Done magnetoMeterCompensation for device: " };
    const QList<quint16> inputIds { TrackIds::MPU9250_MAG_X_RAW, TrackIds::MPU9250_MAG_Y_RAW,
                                    TrackIds::MPU9250_MAG_Z_RAW };
    // Same axis order as the inputs: the storing loop below picks the output id and the values by
    // the same axis index.
    const QList<quint16> outputIds { TrackIds::MAG_X_COMP, TrackIds::MAG_Y_COMP, TrackIds::MAG_Z_COMP };
    const QString name = QString::fromLatin1(Q_FUNC_INFO);
    Tracks tracks;
    // The outputs come with the first compensated samples: a field that could not be compensated
    // leaves no empty tracks behind.
    if (!beginComputation(serial, texts, name, inputIds, {}, &tracks))
        return false;
    Track* x = tracks.inputs.value(TrackIds::MPU9250_MAG_X_RAW);
    qint64 leftOut = 0;
    for (const SampleRange& range : chunkRanges(x)) {
        TrackRangeRequests pins;
        for (quint16 id : inputIds)
            pins.request(tracks.inputs.value(id), range.from, range.to);
        const QPair<QList<uint>, QList<double>> px = x->getScalarSamplePairs(range.from, range.to);
        const QList<double> py = tracks.inputs.value(inputIds.at(1))->getScalarSamplePairs(range.from, range.to).second;
        const QList<double> pz = tracks.inputs.value(inputIds.at(2))->getScalarSamplePairs(range.from, range.to).second;
        const int n = px.first.size();
        // The axes are combined by position and stored under the sample numbers of x, so a range
        // where their counts differ cannot be matched up.
        if (py.size() != n || pz.size() != n) {
            qCWarning(vnDsp).noquote() << " magnetometer axes of unequal length on device " + hex(serial) + ", samples "
                    + QString::number(range.from) + " to " + QString::number(range.to) + " skipped";
            continue;
        }
        const KernelArray inX = listToArray(px.second);
        const KernelArray inY = listToArray(py);
        const KernelArray inZ = listToArray(pz);
        const KernelArray outX = KernelArrays::output(1);
        const KernelArray outY = KernelArrays::output(1);
        const KernelArray outZ = KernelArrays::output(1);
        // Unlike the other arrays this one holds a byte per position, not a double. It has to be
        // read as unsigned char, and KernelArrays::at() must not be used on it.
        const KernelArray fitted = KernelArrays::output(1);
        compensateMagnetometerDynamic(inX.get(), inY.get(), inZ.get(), outX.get(), outY.get(), outZ.get(),
                                      fitted.get());
        const int count = std::min({ n, KernelArrays::count(outX), KernelArrays::count(outY), KernelArrays::count(outZ),
                                     int(numArrayCount(fitted.get())) });
        // A position without an offset is left out: its 0.0 would read as a field of zero.
        const unsigned char* found = numArrayData<unsigned char>(fitted.get());
        // These lists grow together and only for positions with an offset. With flags 0, 1, 1 at
        // the samples 10, 11, 12, the values of 11 and 12 are kept under their own numbers and
        // leftOut goes up by one.
        QVector<quint32> numbers;
        std::vector<double> values[3];
        for (int i = 0; i < count; ++i) {
            if (!found[i]) {
                ++leftOut;
                continue;
            }
            numbers.append(px.first.at(i));
            values[0].push_back(KernelArrays::at(outX, i));
            values[1].push_back(KernelArrays::at(outY, i));
            values[2].push_back(KernelArrays::at(outZ, i));
        }
        if (numbers.isEmpty())
            continue;
        // True only until the first chunk with compensated samples has made the outputs. Later
        // chunks add to the same tracks, so the clearing has to stay in this block; done for each
        // chunk, it would discard what the earlier ones stored.
        if (tracks.outputs.isEmpty()) {
            bool ok = false;
            tracks.outputs = createOutputTracks(serial, outputIds, name, &ok);
            if (!ok) {
                qCDebug(vnDsp).noquote() << QString::fromLatin1(texts.abort) + hex(serial);
                return false;
            }
            clearTracks(tracks.outputs);
        }
        for (int axis = 0; axis < 3; ++axis)
            tracks.outputs.value(outputIds.at(axis))->addScalarSamples(numbers.constData(), values[axis].data(),
                                                                        numbers.size());
    }
    if (leftOut > 0) {
        qCWarning(vnDsp).noquote() << " no magnetometer offset found for" << leftOut << "samples of device" << hex(serial)
                                   << "; they were left out";
        // The plural form takes an int, so the 64-bit count is capped for the message.
        reportShortfall(tr("Magnetometer compensation: the sensor was not turned enough to find the magnetometer's "
                           "offset; %n sample(s) left out", nullptr, int(std::min<qint64>(leftOut, INT_MAX))));
    } else if (tracks.outputs.isEmpty()) {
        reportShortfall(tr("Magnetometer compensation: the sensor recorded no magnetometer samples"));
    }
    endComputation(serial, texts, tracks);
    // A run that left out some samples still succeeds; it fails only when no chunk gave a
    // compensated one.
    return !tracks.outputs.isEmpty();
}

// Fits an ellipsoid to the raw magnetometer samples of the fixed window and saves it as the
// device's calibration record. It writes no track, so it does without beginComputation() and
// endComputation() and looks up its inputs itself. Each check before the save returns false with
// nothing written.
bool KernelProcessor::magnetoMeterCalibration(quint64 serial)
{
    const QList<quint16> inputIds { TrackIds::MPU9250_MAG_X_RAW, TrackIds::MPU9250_MAG_Y_RAW,
                                    TrackIds::MPU9250_MAG_Z_RAW };
    // Stays false when the device has no track list, so the one test below covers that case and a
    // missing input alike.
    bool ok = false;
    const QMap<quint16, Track*> inputs = hasTrackList(serial)
            ? getInputTracks(serial, inputIds, QString::fromLatin1(Q_FUNC_INFO), &ok)
            : QMap<quint16, Track*>();
    if (!ok) {
        qCDebug(vnDsp) << " input track of magnetoMeterCalibration not found, aborting.";
        return false;
    }
    const uint samples = inputs.value(TrackIds::MPU9250_MAG_X_RAW)->getNumberOfSamples();
    if (samples == 0) {
        qCDebug(vnDsp) << " input track of magnetoMeterCalibration empty, aborting.";
        return false;
    }
    fitEllipsoidInitialize();
    if (samples < kCalibrationMinSamples) {
        qCCritical(vnDsp) << " we need at least 30 seconds of data at 100Hz for the magnetometer calibration";
        return false;
    }
    std::vector<KernelArray> axes;
    for (quint16 id : inputIds) {
        Track* track = inputs.value(id);
        TrackRangeRequests pins;
        pins.request(track, kCalibrationFrom, kCalibrationTo);
        // The values are copied into an array of their own, so the pins can go at the end of each
        // pass, before the fit runs.
        axes.push_back(listToArray(track->getScalarSamplePairs(kCalibrationFrom, kCalibrationTo).second));
    }
    // One block holds the whole fit: the centre at 0 to 2, the radii at 3 to 5, the eigenvectors
    // at 6 to 14 and the coefficients from 15 on. The pointers below lead into it, so the kernel
    // writes straight into what the record is made from, and this order must match the one the
    // record expects.
    CalibrationDataMatrix::Values values {};
    double* centre = values.data();
    double* radii = centre + 3;
    double* eigenvectors = radii + 3;
    double* coefficients = eigenvectors + 9;
    fitEllipsoid(axes.at(0).get(), axes.at(1).get(), axes.at(2).get(), centre, radii, eigenvectors, coefficients);
    // Too few points in the window, a NaN among them or axes of unequal length leave no fit.
    if (!allFinite(centre, 3) || !allFinite(radii, 3) || !allFinite(eigenvectors, 9)) {
        qCCritical(vnDsp).noquote() << " calibration of device " + hex(serial)
                + " found no ellipsoid in the samples " + QString::number(kCalibrationFrom) + " to "
                + QString::number(kCalibrationTo) + ", no calibration saved";
        return false;
    }
    const QString folder = calibrationFolder();
    if (folder.isEmpty()) {
        qCCritical(vnDsp).noquote() << " calibration of device " + hex(serial)
                + " has no calibration folder, no calibration saved";
        return false;
    }
    // The measurement can be used without a check here, because hasTrackList() has already
    // answered false for a null one.
    CalibrationDataMatrix record(folder, getMeasurement()->getId(), serial, values);
    record.logValues();
    for (int i = 0; i < 3; ++i) {
        if (radii[i] == 0.0)
            qCCritical(vnDsp) << " calibration went wrong...";
    }
    // The outcome of the save decides the result: true means that the record reported itself
    // written.
    if (!record.saveToDiskImmediate()) {
        qCCritical(vnDsp).noquote() << " calibration of device " + hex(serial) + " could not be saved";
        return false;
    }
    return true;
}
