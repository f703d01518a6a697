// The track computations that several processors share: copies and sums, the earth reference,
// vector magnitudes and averages, down-sampling onto a coarser grid, a running average and a
// median filter. Sources are read chunk by chunk; every range requested is released again.
#include "processor.h"

#include "chunkranges.h"
#include "logcategories.h"
#include "measurement.h"
#include "rangesamples.h"
#include "track.h"
#include "trackcreator.h"
#include "tracklist.h"
#include "trackrangerequests.h"
#include "transientchunks.h"
#include "tracktypeinfo.h"

#include <QQuaternion>
#include <QVector3D>

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

namespace {

constexpr uint kLastSampleNumber = 0xFFFFFFFFu;
// Where a computation takes or makes x, y and z, the constant is the id of x, and y and z follow
// at +1 and +2: 272 stands for 272, 273 and 274.
constexpr quint16 kAccX = 272;
constexpr quint16 kMagX = 304;
constexpr quint16 kQuatDmp = 320;
constexpr quint16 kMagComp = 32832;
constexpr quint16 kAccEarth = 32838;
constexpr quint16 kMagEarth = 32850;
constexpr quint16 kMagEarthAngle = 32853;
constexpr quint16 kQuatMadgwick = 32976;
constexpr quint16 kAccVecMag = 32978;
constexpr quint16 kMagVecMag = 32979;
constexpr quint16 kMagCompVecMag = 32980;

// Returns once no other thread changes the track's chunks.
void waitForChunkList(Track* track)
{
    QMutexLocker locker(track->getChunkListMutex());
}

// The scalar samples of one range, read with the range pinned only while it is read; chunks it
// loaded are let go again.
void readRange(RangeSamples* samples, Track* track, uint from, uint to)
{
    // Order matters twice here. The range is noted before the request can load anything, and
    // `loaded` is declared before `pins`, so that the destructors, which run in reverse order,
    // drop the pins before the chunks are let go.
    TransientChunks loaded;
    loaded.note(track, from, to);
    TrackRangeRequests pins;
    pins.request(track, from, to);
    samples->read(track, from, to);
}

void writeScalars(Track* track, const quint32* numbers, const double* values, size_t count)
{
    if (count > 0)
        track->addScalarSamples(numbers, values, int(count));
}

void writeScalars(Track* track, const std::vector<quint32>& numbers, const std::vector<double>& values)
{
    writeScalars(track, numbers.data(), values.data(), numbers.size());
}

void writeScalars(Track* track, const RangeSamples& samples)
{
    writeScalars(track, samples.numbers(), samples.values(), size_t(samples.size()));
}

// NaN above every number, so that a sort of values with NaN among them stays ordered.
bool totalLess(double a, double b)
{
    // NaN is never less than anything and every number is less than NaN, so two NaNs count as
    // equal. With the plain < a NaN would seem equal to every number, and the binary searches on
    // the sorted values would no longer work.
    if (std::isnan(a))
        return false;
    if (std::isnan(b))
        return true;
    return a < b;
}

// Replaces the first value equal to `out` by `in`, placed after its equals, in the sorted values:
// what inserting `in` and then erasing `out` gives, moving only the values between the two places.
void replaceSorted(std::vector<double>& sorted, double out, double in)
{
    // Sorted 1, 3, 5, 7 with 3 out and 6 in: r is at 3 and p at 7, so 5 moves one place down and 6
    // lands before 7, giving 1, 5, 6, 7. With 7 out and 2 in, 3 and 5 move one place up instead,
    // giving 1, 2, 3, 5. `out` has to be among the values, or the next larger one is replaced.
    const auto r = std::lower_bound(sorted.begin(), sorted.end(), out, totalLess);
    const auto p = std::upper_bound(sorted.begin(), sorted.end(), in, totalLess);
    if (r == sorted.end()) {
        sorted.insert(p, in);
    } else if (p > r) {
        std::move(r + 1, p, r);
        *(p - 1) = in;
    } else {
        // The ranges overlap: a shift to the right has to start from the back, or values would be
        // overwritten before they are moved. With p equal to r nothing shifts and `in` simply
        // takes the place of `out`.
        std::move_backward(p, r, r + 1);
        *p = in;
    }
}

}

// Builds the key of a progress step from hexadecimal parts without separators: serial 0x1a2b and
// track 32978 (0x80d2) give 1a2b80d2. An extra of 0 adds nothing, so column 0 of a down-sampling
// shows no column in its name.
QString Processor::stepName(quint64 serial, uint trackId, uint extra)
{
    QString name = QString::number(serial, 16) + QString::number(trackId, 16);
    if (extra != 0)
        name += QString::number(extra, 16);
    return name;
}

Track* Processor::findTrack(quint64 serial, quint16 trackId) const
{
    TrackList* list = m_measurement ? m_measurement->findOrReadDeviceTrackList(serial) : nullptr;
    return list && list->hasTrack(trackId) ? list->getTrack(trackId, false) : nullptr;
}

// The track joins the list as unfinished before it holds results, and callers work on the pointer
// the list hands back. Null when there is no measurement, no list, or TrackCreator makes no track
// of that id.
Track* Processor::newTrack(quint64 serial, uint trackId)
{
    TrackList* list = m_measurement ? m_measurement->getDeviceTrackList(serial) : nullptr;
    Track* track = list ? TrackCreator::create(trackId) : nullptr;
    return track ? list->addUnfinishedTrack(track) : nullptr;
}

// ---- copies and sums ------------------------------------------------------------------------------

void Processor::CopyTrack(quint64 srcSerial, quint16 srcTrackId, quint64 dstSerial, uint dstTrackId)
{
    Track* destination = newTrack(dstSerial, dstTrackId);
    Track* source = findTrack(srcSerial, srcTrackId);
    if (!source || !destination) {
        qCDebug(vnDsp) << " input track of CopyTrack not found, aborting.";
        return;
    }
    destination->clearSamples();
    waitForChunkList(source);
    RangeSamples samples;
    for (const SampleRange& range : chunkRanges(source)) {
        readRange(&samples, source, range.from, range.to);
        writeScalars(destination, samples);
    }
    destination->saveAndReleaseAll();
}

// Moves values to other sample numbers: the value track says what to write and the number track
// where. The two are paired by their place in the range, not by sample number, so the third value
// read goes to the third target read.
void Processor::CopyTrack(quint64 srcSerial, quint16 valueTrackId, quint16 sampleNumberTrackId, quint64 dstSerial,
                          uint dstTrackId)
{
    Track* destination = newTrack(dstSerial, dstTrackId);
    Track* values = findTrack(srcSerial, valueTrackId);
    Track* numbers = findTrack(srcSerial, sampleNumberTrackId);
    if (!values || !numbers || !destination) {
        qCDebug(vnDsp) << " input track of CopyTrack not found, aborting.";
        return;
    }
    destination->clearSamples();
    waitForChunkList(values);
    waitForChunkList(numbers);
    RangeSamples read;
    RangeSamples targets;
    std::vector<quint32> out;
    std::vector<double> outValues;
    for (const SampleRange& range : chunkRanges(values)) {
        TrackRangeRequests pins;
        pins.request(values, range.from, range.to);
        pins.request(numbers, range.from, range.to);
        read.read(values, range.from, range.to);
        targets.read(numbers, range.from, range.to);
        out.clear();
        outValues.clear();
        // Samples without a partner in the other track are dropped. A target of 1200.7 writes to
        // sample 1200, while NaN or −3 skips the value. The test has to come before the
        // conversion, as converting a double outside the range of quint32 is undefined.
        for (int i = 0; i < std::min(read.size(), targets.size()); ++i) {
            // A sample number is a whole number within 0..0xFFFFFFFF; any other value names none.
            const double target = std::trunc(targets.value(i));
            if (!std::isfinite(target) || target < 0.0 || target > double(kLastSampleNumber))
                continue;
            out.push_back(quint32(target));
            outValues.push_back(read.value(i));
        }
        writeScalars(destination, out, outValues);
    }
    destination->saveAndReleaseAll();
}

// Adds the inputs sample number by sample number. A sample that one input lacks counts as 0 there:
// 1.5 at 10 in the first, and 2 at 10 and 4 at 11 in the second, give 3.5 at 10 and 4 at 11. The
// first input found sets the ranges, so samples of the others outside its chunk ranges are not
// read.
void Processor::SumTrack(quint64 srcSerial, const QList<quint16>& trackIds, quint64 dstSerial, uint dstTrackId)
{
    if (trackIds.isEmpty()) {
        qCDebug(vnDsp) << " no input tracks to SumTrack, aborting";
        return;
    }
    QList<Track*> inputs;
    for (quint16 id : trackIds) {
        if (Track* track = findTrack(srcSerial, id))
            inputs << track;
        else
            qCWarning(vnDsp) << " Warning: Not all inputtrack to SumTracks were found, ignoring missing tracks";
    }
    Track* destination = newTrack(dstSerial, dstTrackId);
    if (!destination)
        return;
    destination->clearSamples();
    if (inputs.isEmpty())
        return;
    for (Track* input : qAsConst(inputs))
        waitForChunkList(input);
    RangeSamples samples;
    for (const SampleRange& range : chunkRanges(inputs.first())) {
        // The map keeps its keys ascending, and keys() and values() follow the same order, so the
        // two vectors below match index by index. A number met for the first time starts from 0.0.
        QMap<uint, double> sums;
        for (Track* input : qAsConst(inputs)) {
            readRange(&samples, input, range.from, range.to);
            for (int i = 0; i < samples.size(); ++i)
                sums[samples.number(i)] += samples.value(i);
        }
        const QVector<quint32> numbers = sums.keys().toVector();
        const QVector<double> values = sums.values().toVector();
        writeScalars(destination, numbers.constData(), values.constData(), size_t(numbers.size()));
    }
    destination->saveAndReleaseAll();
}

// ---- earth reference ------------------------------------------------------------------------------

bool Processor::rotateIntoEarthFrame(quint64 serial, quint16 firstInput, quint16 quaternion, quint16 firstOutput,
                                     bool accelerometer)
{
    qCDebug(vnDsp).noquote() << " Start calcMagEarthReference for device: " + QString::number(serial);
    const QString name = accelerometer ? QStringLiteral("calcAccEarthReference") : QStringLiteral("calcMagEarthReference");
    // The inputs first: a rotation that cannot run leaves no empty tracks behind.
    bool ok = false;
    const QList<quint16> inputIds { firstInput, quint16(firstInput + 1), quint16(firstInput + 2), quaternion };
    const QMap<quint16, Track*> inputs = getInputTracks(serial, inputIds, name, &ok);
    if (!ok)
        return false;
    const QList<quint16> outputIds { firstOutput, quint16(firstOutput + 1), quint16(firstOutput + 2) };
    const QMap<quint16, Track*> outputs = createOutputTracks(serial, outputIds, name, &ok);
    qCDebug(vnDsp) << "Created outputtracks: " << ok;
    if (!ok || outputs.size() != 3)
        return false;
    Track* x = inputs.value(inputIds.at(0));
    Track* y = inputs.value(inputIds.at(1));
    Track* z = inputs.value(inputIds.at(2));
    Track* q = inputs.value(quaternion);
    // x sets the pace: its chunk ranges and sample numbers decide where results are written, and
    // y, z and the quaternion are looked up at these numbers.
    for (const SampleRange& range : chunkRanges(x)) {
        TrackRangeRequests pins;
        for (Track* input : { x, y, z, q })
            pins.request(input, range.from, range.to);
        for (uint n : x->getSampleNumbers(range.from, range.to)) {
            const double vx = x->getScalarSample(n, nullptr, nullptr, kLastSampleNumber);
            const double vy = y->getScalarSample(n, nullptr, nullptr, kLastSampleNumber);
            const double vz = z->getScalarSample(n, nullptr, nullptr, kLastSampleNumber);
            bool exact = false;
            bool inexact = false;
            const QList<double> quat = q->getVectorSample(n, &exact, &inexact, kLastSampleNumber);
            // Without an orientation for the sample there is nothing to rotate by, so the outputs
            // have a gap there. An inexact match is accepted. Fewer than four elements would make
            // the reads below run past the end of the list.
            if ((!exact && !inexact) || quat.size() < 4)
                continue;
            // QQuaternion takes the scalar first. The last two axes change places on the way:
            // element 3 goes negated to y and element 2 to z. The vector below has the same two
            // axes swapped, so both have to change together.
            const QQuaternion rotation(float(quat.at(0)), float(quat.at(1)), float(-quat.at(3)), float(quat.at(2)));
            // The two kinds enter with opposite signs. With the identity rotation a sample (0, 0,
            // 1) gives (0, −1, 0) for the accelerometer and (0, 1, 0) for the magnetometer. Both
            // pass through float, so the results carry float precision only.
            const QVector3D v = accelerometer ? QVector3D(float(-vx), float(-vz), float(vy))
                                              : QVector3D(float(vx), float(vz), float(-vy));
            const QVector3D rotated = rotation.rotatedVector(v);
            outputs.value(outputIds.at(0))->addScalarSample(n, double(rotated.x()));
            outputs.value(outputIds.at(1))->addScalarSample(n, double(rotated.y()));
            outputs.value(outputIds.at(2))->addScalarSample(n, double(rotated.z()));
        }
    }
    saveAndReleaseTracks(outputs);
    qCDebug(vnDsp).noquote() << QString(accelerometer ? "Done" : " Done") + " calcMagEarthReference for device: "
                                        + QString::number(serial);
    return true;
}

// Turns tracks 272 to 274 by the orientation in 32976 and writes 32838 to 32840. The Madgwick
// processing makes 32976, so it has to run first.
bool Processor::calcAccEarthReference(quint64 serial)
{
    return rotateIntoEarthFrame(serial, kAccX, kQuatMadgwick, kAccEarth, true);
}

// Reads the compensated field in 32832 to 32834, so the compensation has to run first, and turns
// it by track 320 rather than by the Madgwick orientation that the acceleration uses. The results
// go to 32850 to 32852.
bool Processor::calcMagEarthReference(quint64 serial)
{
    return rotateIntoEarthFrame(serial, kMagComp, kQuatDmp, kMagEarth, false);
}

// Reads what calcMagEarthReference writes, so it has to run after it. The value written is the dot
// product with the unit x axis, in which only X counts: a sample of 0.25 gives −0.25.
bool Processor::calcMagEarthAngle(quint64 serial, Kit*)
{
    qCDebug(vnDsp).noquote() << " Start calcMagEarthAngle for device: " + QString::number(serial);
    const QString name = QString::fromLatin1(Q_FUNC_INFO);
    bool ok = false;
    const QMap<quint16, Track*> inputs = getInputTracks(
            serial, { kMagEarth, quint16(kMagEarth + 1), quint16(kMagEarth + 2) }, name, &ok);
    if (!ok)
        return false;
    const QMap<quint16, Track*> output = createOutputTracks(serial, { kMagEarthAngle }, name, &ok);
    if (!ok || output.isEmpty())
        return false;
    clearTracks(output);
    Track* x = inputs.value(kMagEarth);
    Track* angle = output.value(kMagEarthAngle);
    RangeSamples samples;
    std::vector<double> values;
    for (const SampleRange& range : chunkRanges(x)) {
        TrackRangeRequests pins;
        for (Track* input : inputs)
            pins.request(input, range.from, range.to);
        samples.read(x, range.from, range.to);
        values.resize(size_t(samples.size()));
        // (1, 0, 0) · (−X, Y, Z)
        for (int i = 0; i < samples.size(); ++i)
            values[size_t(i)] = double(float(-samples.value(i)));
        writeScalars(angle, samples.numbers(), values.data(), values.size());
    }
    saveAndReleaseTracks(output);
    qCDebug(vnDsp).noquote() << "Done calcMagEarthAngle for device: " + QString::number(serial);
    return true;
}

// ---- magnitudes and averages ----------------------------------------------------------------------

double Processor::calcAverage(Track* track, uint from, uint to, int* count)
{
    if (!track) {
        qCDebug(vnDsp) << "FATAL: Processor::calcAverage called with null track";
        return 0.0;
    }
    TrackRangeRequests pins;
    pins.request(track, from, to);
    double sum = 0.0;
    int n = 0;
    track->visitScalarSamples(from, to, [&](const ChunkSamples::ScalarSpan& span) {
        for (int i = 0; i < span.count; ++i)
            sum += span.values[i];
        n += span.count;
    });
    // An empty range gives 0.0 and leaves `count` untouched. A caller that has to tell this from a
    // true average of 0 must set its count to 0 before the call.
    if (n == 0)
        return 0.0;
    if (count)
        *count = n;
    return sum / n;
}

// Writes sqrt(x² + y² + z²) at the sample numbers that all three inputs have; 3, 4 and 12 give 13.
// When an input is missing or the output cannot be made, it returns false but still reports the
// step as 100 percent, so that the step comes to its end.
bool Processor::calcVecMagFast(quint64 serial, quint16 x, quint16 y, quint16 z, quint16 out, Kit* kit)
{
    const QString step = stepName(serial, kAccVecMag, 0);
    Track* tx = findTrack(serial, x);
    Track* ty = findTrack(serial, y);
    Track* tz = findTrack(serial, z);
    // Made once the inputs are found: a magnitude without them is no empty track.
    Track* output = tx && ty && tz ? newTrack(serial, out) : nullptr;
    if (!output) {
        qCDebug(vnDsp) << " input tracks of Vector Magnitude not found, aborting.";
        setStepProgress(kit, step, 100);
        return false;
    }
    output->clearSamples();
    qCDebug(vnDsp).noquote() << "Calulate vector magnitude for:" + QString::number(serial) + " number of samples: "
                                        + QString::number(tx->getNumberOfSamples());
    qCDebug(vnDsp) << "calcVecMagFast before mutex";
    waitForChunkList(tx);
    qCDebug(vnDsp) << "calcVecMagFast after mutex";
    const uint highest = tx->getMaxSampleNumber();
    bool first = true;
    uint previousStart = 0;
    RangeSamples px;
    RangeSamples py;
    RangeSamples pz;
    std::vector<quint32> numbers;
    std::vector<double> values;
    for (const SampleRange& range : chunkRanges(tx)) {
        if (!first && range.from < previousStart)
            qCCritical(vnChunk) << " Input samples out of order...";
        first = false;
        previousStart = range.from;
        TransientChunks loaded;
        TrackRangeRequests pins;
        for (Track* input : { tx, ty, tz }) {
            loaded.note(input, range.from, range.to);
            pins.request(input, range.from, range.to);
        }
        px.read(tx, range.from, range.to);
        py.read(ty, range.from, range.to);
        pz.read(tz, range.from, range.to);
        numbers.clear();
        values.clear();
        // All three lists ascend: one merge finds the exact matches.
        const quint32* nx = px.numbers();
        const quint32* ny = py.numbers();
        const quint32* nz = pz.numbers();
        const int sy = py.size();
        const int sz = pz.size();
        // j and k only move forward, so the merge passes through each list once. With x at 10, 11,
        // 12, y at 10, 12 and z at 10, 11, 12, sample 11 finds y already at 12 and is left out; 10
        // and 12 are written.
        int j = 0;
        int k = 0;
        for (int i = 0; i < px.size(); ++i) {
            const uint n = nx[i];
            while (j < sy && ny[j] < n)
                ++j;
            while (k < sz && nz[k] < n)
                ++k;
            if (j == sy || k == sz || ny[j] != n || nz[k] != n)
                continue;
            const double vx = px.value(i);
            const double vy = py.value(j);
            const double vz = pz.value(k);
            numbers.push_back(n);
            values.push_back(std::sqrt(vx * vx + vy * vy + vz * vz));
        }
        writeScalars(output, numbers, values);
        setStepProgress(kit, step, quint8(progressPercent(range.to, highest)));
    }
    setStepProgress(kit, step, 100);
    output->saveAndReleaseAll();
    return true;
}

bool Processor::calcAccVecMag(quint64 serial, Kit* kit)
{
    // The kits' processing keeps its magnitude track also without an accelerometer: what follows
    // reads it as empty.
    newTrack(serial, kAccVecMag);
    return calcVecMagFast(serial, kAccX, kAccX + 1, kAccX + 2, kAccVecMag, kit);
}

bool Processor::calcVecMagMagnetometer(quint64 serial, Kit* kit)
{
    qCDebug(vnDsp).noquote() << " Start calcVecMagMagnetometer for device: " + QString::number(serial, 16);
    // The two results are kept apart and joined only at the end: a direct && of the calls would
    // skip the compensated magnitude whenever the raw one fails.
    const bool raw = calcVecMagFast(serial, kMagX, kMagX + 1, kMagX + 2, kMagVecMag, kit);
    const bool compensated = calcVecMagFast(serial, kMagComp, kMagComp + 1, kMagComp + 2, kMagCompVecMag, kit);
    qCDebug(vnDsp).noquote() << "Done calcVecMagMagnetometer for device: " + QString::number(serial, 16);
    return raw && compensated;
}

// ---- down-sampling --------------------------------------------------------------------------------

void Processor::downSample(Kit* kit, quint64 serial, const QList<uint>& destSampleNumbers, uint destTrackId,
                           quint16 srcTrackId, int mode, int filter, quint8 destColumn, double divisor,
                           quint8 srcColumn, bool saveAtEnd)
{
    const QString step = stepName(serial, destTrackId, destColumn);
    Track* source = findTrack(serial, srcTrackId);
    // An existing destination is taken over with its samples, not cleared: a vector destination
    // gets one column per call, and the columns written before must stay.
    Track* destination = source ? findTrack(serial, quint16(destTrackId)) : nullptr;
    if (source && !destination)
        destination = newTrack(serial, destTrackId);
    if (!source || !destination) {
        qCCritical(vnDsp) << " Input tracks of downSample not found, aborting. ";
        setStepProgress(kit, step, 100);
        return;
    }
    const quint64 sources = source->getNumberOfSamples();
    if (sources == 0) {
        qCCritical(vnDsp) << " Source sample numbers of downSample are empty, aborting. ";
        setStepProgress(kit, step, 100);
        return;
    }
    // Results are gathered while the source is read and written after each read, so that no
    // chunk of the source is held while the destination stores.
    const bool vectorDestination = destination->getSampleType() == 1;
    std::vector<quint32> resultNumbers;
    std::vector<double> resultValues;
    const auto writeResults = [&]() {
        if (vectorDestination) {
            for (size_t i = 0; i < resultNumbers.size(); ++i)
                destination->addVectorSampleComponent(resultNumbers[i], destColumn, resultValues[i]);
        } else {
            writeScalars(destination, resultNumbers, resultValues);
        }
        resultNumbers.clear();
        resultValues.clear();
    };
    const auto write = [&](uint sampleNumber, double value) {
        resultNumbers.push_back(sampleNumber);
        resultValues.push_back(value);
    };
    // Filter 1 lets through values above 0 only; 0, negative values and NaN neither add to the sum
    // nor count as kept. With any other filter all values pass.
    const auto passes = [filter](double value) { return filter != 1 || value > 0.0; };

    // `d` is the running destination, whose result covers the source samples after the previous
    // destination up to and including its own number. `d` only moves forward, so destSampleNumbers
    // must ascend. Grid 10, 20, 30 with the values 1 at 5, 2 at 10, 4 at 15 and 8 at 32 gives, in
    // mode 0, 3 at 10, 4 at 20 and 0 at 30; the 8 is the last sample and only closes.
    double sum = 0.0;
    quint64 kept = 0;
    int d = 0;
    const int destinations = destSampleNumbers.size();
    // Writes the running destination's result and any destination before s (0), and starts the
    // next one with sample s.
    const auto close = [&](uint s, double v) {
        const uint dest = destSampleNumbers.at(d);
        double result = 0.0;
        // Kept values 2 and 4 with divisor 10 give 6 in mode 0, 3 in mode 1 and 0.6 in mode 2.
        // Nothing kept in mode 1, or a divisor not above 0 in mode 2, gives 0 rather than a
        // division by 0; any other mode writes 0 too.
        switch (mode) {
        case 0: result = sum; break;
        case 1: result = kept > 0 ? sum / double(kept) : 0.0; break;
        case 2: result = divisor > 0.0 ? sum / divisor : 0.0; break;
        default: break;
        }
        write(dest, result);
        qCDebug(vnDsp).noquote() << "DS " + source->getTrackName() << " DestSampleNumber: " << dest
                                 << " result:  " << result << " sumValues: " << sum << " numberOfSamples: " << kept;
        ++d;
        while (d < destinations && destSampleNumbers.at(d) < s)
            write(destSampleNumbers.at(d++), 0.0);
        const bool pass = passes(v);
        sum = pass ? v : 0.0;
        kept = pass ? 1 : 0;
    };
    // Source samples onto the grid, none of them the last; open turns false once every destination
    // is written.
    bool open = true;
    const auto take = [&](const quint32* numbers, const double* values, int count) {
        int i = 0;
        while (open && i < count) {
            if (d >= destinations) {
                open = false;
                break;
            }
            // The samples up to the running destination are summed in one run, in locals that
            // cannot alias the values read.
            const uint dest = destSampleNumbers.at(d);
            double runSum = sum;
            quint64 runKept = kept;
            int j = i;
            if (filter == 1) {
                for (; j < count && numbers[j] <= dest; ++j) {
                    if (values[j] > 0.0) {
                        runSum += values[j];
                        ++runKept;
                    }
                }
            } else {
                for (; j < count && numbers[j] <= dest; ++j)
                    runSum += values[j];
                runKept += quint64(j - i);
            }
            // The totals go back before close runs, which reads them for the result and then sets
            // them anew for the next destination.
            sum = runSum;
            kept = runKept;
            i = j;
            // A sample left over lies above the running destination and closes it. close has dealt
            // with its value too, so i steps past it.
            if (i < count) {
                close(numbers[i], values[i]);
                ++i;
            }
        }
    };

    // The source is read in windows of the data window's sample numbers, each pinned only while
    // read; the last sample read waits for the next one to learn whether it is the track's last,
    // which closes the running destination without being added to it.
    const bool vectorSource = source->getSampleType() == TrackTypeInfo::VectorSamples;
    // At least 1, or the loop over the windows would not advance. In 64 bits the start can pass
    // 0xFFFFFFFF and end that loop, where 32 bits would wrap round to 0.
    const quint64 window = std::max<quint32>(dataWindow(), 1);
    bool pending = false;
    uint pendingNumber = 0;
    double pendingValue = 0.0;
    const auto takeSpan = [&](const quint32* numbers, const double* values, int count) {
        if (count == 0 || !open)
            return;
        if (pending)
            take(&pendingNumber, &pendingValue, 1);
        take(numbers, values, count - 1);
        pending = true;
        pendingNumber = numbers[count - 1];
        pendingValue = values[count - 1];
    };
    quint64 done = 0;
    int percent = -1;
    RangeSamples columns;
    waitForChunkList(source);
    // The ranges have to be disjoint, since a sample read twice would be added to the sum twice.
    // Once all destinations are written, `open` ends the reading early.
    for (const SampleRange& range : disjointChunkRanges(source)) {
        for (quint64 from = range.from; open && from <= range.to; from += window) {
            const uint to = uint(std::min<quint64>(from + window - 1, range.to));
            {
                TrackRangeRequests pins;
                pins.request(source, uint(from), to);
                if (vectorSource) {
                    columns.readColumn(source, uint(from), to, srcColumn);
                    takeSpan(columns.numbers(), columns.values(), columns.size());
                    done += quint64(columns.size());
                } else {
                    source->visitScalarSamples(uint(from), to, [&](const ChunkSamples::ScalarSpan& span) {
                        takeSpan(span.numbers, span.values, span.count);
                        done += quint64(span.count);
                    });
                }
            }
            writeResults();
            const int now = progressPercent(done, sources);
            if (now != percent) {
                percent = now;
                setStepProgress(kit, step, quint8(now));
            }
        }
    }
    // The sample held back is the track's last. With grid 10, 20, 30 and a last sample at 18, 20
    // is written and 30 is not, as only destinations below the closing sample are filled with 0.
    if (open && pending && d < destinations)
        close(pendingNumber, pendingValue);
    writeResults();
    // With saveAtEnd false the results stay unsaved here, and saving the destination is left to
    // the caller.
    if (saveAtEnd)
        destination->saveAndReleaseAll();
    setStepProgress(kit, step, 100);
    qCDebug(vnDsp).noquote() << " dest track in downsample: " + destination->getTrackName();
}

// ---- filters --------------------------------------------------------------------------------------

bool Processor::runningAverage(quint64 serial, quint16 srcTrackId, uint dstTrackId, uint maxGap, uint windowSize,
                               uint alignment, uint step)
{
    Track* destination = newTrack(serial, dstTrackId);
    Track* source = findTrack(serial, srcTrackId);
    if (!source || !destination) {
        qCDebug(vnDsp) << "Input track not found or outputtrack could not be created for runningAverage processing, abort.";
        return false;
    }
    destination->clearSamples();
    waitForChunkList(source);
    // A window of 0 keeps the one value it was just given. The window is a ring that grows up to
    // `keep` values; once full, the newest value takes the place of the oldest at `oldest`.
    const size_t keep = std::max<uint>(windowSize, 1);
    std::vector<double> window;
    size_t oldest = 0;
    double sum = 0.0;
    bool started = false;
    uint previous = 0;
    RangeSamples samples;
    std::vector<quint32> numbers;
    std::vector<double> values;
    for (const SampleRange& range : chunkRanges(source)) {
        readRange(&samples, source, range.from, range.to);
        numbers.resize(size_t(samples.size()));
        values.resize(size_t(samples.size()));
        for (int i = 0; i < samples.size(); ++i) {
            const uint s = samples.number(i);
            const double v = samples.value(i);
            // Index of the sample that gets the result: `windowSize` places back for alignment 0,
            // half as many for 1, this sample otherwise. For i = 10 and a window of 5 that is 5, 8
            // or 10. Indexes count within the range read, and the signed type lets those below 0
            // be raised to 0 instead of wrapping.
            qint64 reference = i;
            if (alignment == 0)
                reference = std::max<qint64>(qint64(i) - qint64(windowSize), 0);
            else if (alignment == 1)
                reference = std::max<qint64>(qint64(i) - qint64(windowSize / 2), 0);
            // With step 10, two places should span 20 sample numbers. If the two samples are 100
            // and 150, they lie further apart, and the result goes to 150 instead of 100.
            const uint referenceNumber = samples.number(int(reference));
            // A gap between the reference and this sample puts the result at this sample.
            const bool gap = (qint64(i) - reference) * qint64(step) < qint64(s) - qint64(referenceNumber);
            // After a jump of more than maxGap the values before it no longer count. `oldest` has
            // to go back to 0 with them, as the ring fills again from its first place. The window
            // and `previous` outlive the range, so the average runs on across chunk borders.
            if (started && s - previous > maxGap) {
                window.clear();
                oldest = 0;
                sum = 0.0;
            }
            started = true;
            previous = s;
            // The sum takes the new value first and then loses the oldest one, as the rule reads.
            sum += v;
            // While the window fills, the sum is divided by the number of values so far: 1, 2, 3
            // give 1, 1.5 and 2. With keep = 3 a following 4 makes the sum 10, takes the 1 off
            // again and gives 9 / 3 = 3.
            if (window.size() < keep) {
                window.push_back(v);
            } else {
                sum -= window[oldest];
                window[oldest] = v;
                oldest = oldest + 1 == keep ? 0 : oldest + 1;
            }
            numbers[size_t(i)] = gap ? s : referenceNumber;
            values[size_t(i)] = sum / double(window.size());
        }
        writeScalars(destination, numbers, values);
    }
    destination->saveAndReleaseAll();
    return true;
}

// Writes for each source sample the median of the values whose sample numbers lie within half a
// window on either side, both ends included. With window 4 and the values 5, 9, 1 at 10, 11, 13,
// sample 11 sees all three and gets 5; sample 10 sees 5 and 9 and gets 9, the upper of the two.
void Processor::medianFilter(quint64 serial, quint16 srcTrackId, uint dstTrackId, uint window)
{
    Track* source = findTrack(serial, srcTrackId);
    Track* destination = source ? findTrack(serial, quint16(dstTrackId)) : nullptr;
    if (source && !destination)
        destination = newTrack(serial, dstTrackId);
    if (!source || !destination) {
        qCDebug(vnDsp) << " input track of medianFilter not found, aborting.";
        return;
    }
    destination->clearSamples();
    waitForChunkList(source);
    const quint64 half = window / 2;

    // The source's samples ascending, read one chunk range at a time; `buffer` holds those from
    // the lowest still in the window up to the last read. The window's values stay sorted.
    const QVector<SampleRange> ranges = disjointChunkRanges(source);
    int nextRange = 0;
    std::deque<std::pair<uint, double>> buffer;
    RangeSamples samples;
    // Appends the next range that holds samples, passing over empty ones; false means that the
    // source is at its end.
    const auto readMore = [&]() {
        while (nextRange < ranges.size()) {
            const SampleRange range = ranges.at(nextRange++);
            readRange(&samples, source, range.from, range.to);
            for (int i = 0; i < samples.size(); ++i)
                buffer.emplace_back(samples.number(i), samples.value(i));
            if (!samples.isEmpty())
                return true;
        }
        return false;
    };
    std::vector<double> sorted;
    // `center` is the sample whose median comes next, and the first `added` entries of the buffer
    // are those whose values are in `sorted`. Both are indexes because readMore appends to the
    // deque, which invalidates iterators.
    size_t center = 0;
    size_t added = 0;
    std::vector<quint32> numbers;
    std::vector<double> values;
    const auto flush = [&]() {
        writeScalars(destination, numbers, values);
        numbers.clear();
        values.clear();
    };
    for (;;) {
        if (center == buffer.size() && !readMore())
            break;
        const uint s = buffer[center].first;
        const quint64 high = std::min<quint64>(quint64(s) + half, kLastSampleNumber);
        // The window gains the samples up to high and loses those below low: the values gained
        // are inserted, then those lost erased; one of each (the common step) is a replacement.
        size_t end = added;
        // Reading goes on until a sample above `high` shows that the window is complete, which may
        // take several ranges.
        for (;;) {
            if (end == buffer.size() && !readMore())
                break;
            if (buffer[end].first > high)
                break;
            ++end;
        }
        // The numbers are unsigned, so a window that would start below 0 is cut off at 0. The
        // search for `leaving` needs no bounds check: it stops at the centre sample at the latest,
        // whose number is not below `low`.
        const quint64 low = quint64(s) >= half ? quint64(s) - half : 0;
        size_t leaving = 0;
        while (buffer[leaving].first < low)
            ++leaving;
        if (end - added == 1 && leaving == 1) {
            replaceSorted(sorted, buffer.front().second, buffer[added].second);
        } else {
            for (; added < end; ++added) {
                const double v = buffer[added].second;
                sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), v, totalLess), v);
            }
            // Of several equal values it does not matter which one goes, so the first match is
            // erased. With totalLess the search finds a NaN as well.
            for (size_t k = 0; k < leaving; ++k) {
                const auto it = std::lower_bound(sorted.begin(), sorted.end(), buffer[k].second, totalLess);
                if (it != sorted.end())
                    sorted.erase(it);
            }
        }
        // The front of the buffer goes, so both indexes shift down by as many places. `added` is
        // set from `end`, as the replacement above does not advance it.
        added = end - leaving;
        center -= leaving;
        buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(leaving));
        numbers.push_back(s);
        // The centre sample lies in its own window, so `sorted` is not empty. For an even count
        // this takes the upper of the two middle values. NaN sorts to the top and is written only
        // when it reaches the middle.
        values.push_back(sorted[sorted.size() / 2]);
        ++center;
        // Writing in batches keeps the two result vectors from growing with the length of the
        // track.
        if (numbers.size() >= 65536)
            flush();
    }
    flush();
    destination->saveAndReleaseAll();
}

// Merges the sample numbers that the tracks have in the range into one ascending list without
// duplicates: 1, 3 and 2, 3 give 1, 2, 3. Null tracks are passed over. Such a list has the
// ascending order that downSample needs for its destinations.
QList<uint> Processor::unionSampleNumbers(const QList<Track*>& tracks, uint from, uint to)
{
    std::vector<uint> all;
    for (Track* track : tracks) {
        if (!track)
            continue;
        const QList<quint32> numbers = track->getSampleNumbers(from, to);
        all.insert(all.end(), numbers.begin(), numbers.end());
    }
    // unique drops only equal neighbours, so the sort has to come first.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return QList<uint>(all.begin(), all.end());
}
