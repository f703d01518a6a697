// The track computations that several processors share: copies and sums, the earth reference,
// vector magnitudes and averages, down-sampling onto a coarser grid, a running average and a
// median filter. Sources are read chunk by chunk; every range requested is released again.
#include "processor.h"

#include "chunkranges.h"
#include "logcategories.h"
#include "measurement.h"
#include "track.h"
#include "trackcreator.h"
#include "tracklist.h"
#include "trackrangerequests.h"

#include <QQuaternion>
#include <QVector3D>

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

namespace {

constexpr uint kLastSampleNumber = 0xFFFFFFFFu;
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

// The same ranges ascending and without overlap, so that each sample is read once.
QVector<SampleRange> ascendingRanges(Track* track)
{
    QVector<SampleRange> ranges = chunkRanges(track);
    std::sort(ranges.begin(), ranges.end(), [](const SampleRange& a, const SampleRange& b) { return a.from < b.from; });
    QVector<SampleRange> disjoint;
    for (const SampleRange& range : qAsConst(ranges)) {
        if (!disjoint.isEmpty()) {
            const uint last = disjoint.last().to;
            if (range.to <= last)
                continue;
            disjoint.append({ std::max(range.from, last + 1), range.to });
        } else {
            disjoint.append(range);
        }
    }
    return disjoint;
}

// The scalar pairs of one range, read with the range pinned only while it is read.
QPair<QList<uint>, QList<double>> readPairs(Track* track, uint from, uint to)
{
    TrackRangeRequests pins;
    pins.request(track, from, to);
    return track->getScalarSamplePairs(from, to);
}

void writeScalars(Track* track, const QVector<quint32>& numbers, const QVector<double>& values)
{
    if (!numbers.isEmpty())
        track->addScalarSamples(numbers.constData(), values.constData(), numbers.size());
}

// NaN above every number, so that a sort of values with NaN among them stays ordered.
bool totalLess(double a, double b)
{
    if (std::isnan(a))
        return false;
    if (std::isnan(b))
        return true;
    return a < b;
}

}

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

Track* Processor::newTrack(quint64 serial, uint trackId)
{
    TrackList* list = m_measurement ? m_measurement->getDeviceTrackList(serial) : nullptr;
    Track* track = list ? TrackCreator::create(trackId) : nullptr;
    return track ? list->AddTrack(track, true) : nullptr;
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
    for (const SampleRange& range : chunkRanges(source)) {
        const QPair<QList<uint>, QList<double>> pairs = readPairs(source, range.from, range.to);
        writeScalars(destination, pairs.first.toVector(), pairs.second.toVector());
    }
    destination->saveAndReleaseAll();
}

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
    for (const SampleRange& range : chunkRanges(values)) {
        TrackRangeRequests pins;
        pins.request(values, range.from, range.to);
        pins.request(numbers, range.from, range.to);
        const QList<double> read = values->getScalarSamplePairs(range.from, range.to).second;
        const QList<double> targets = numbers->getScalarSamplePairs(range.from, range.to).second;
        QVector<quint32> out;
        QVector<double> outValues;
        for (int i = 0; i < std::min(read.size(), targets.size()); ++i) {
            // A sample number is a whole number within 0..0xFFFFFFFF; any other value names none.
            const double target = std::trunc(targets.at(i));
            if (!std::isfinite(target) || target < 0.0 || target > double(kLastSampleNumber))
                continue;
            out << quint32(target);
            outValues << read.at(i);
        }
        writeScalars(destination, out, outValues);
    }
    destination->saveAndReleaseAll();
}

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
    for (const SampleRange& range : chunkRanges(inputs.first())) {
        QMap<uint, double> sums;
        for (Track* input : qAsConst(inputs)) {
            const QPair<QList<uint>, QList<double>> pairs = readPairs(input, range.from, range.to);
            for (int i = 0; i < pairs.first.size(); ++i)
                sums[pairs.first.at(i)] += pairs.second.at(i);
        }
        writeScalars(destination, sums.keys().toVector(), sums.values().toVector());
    }
    destination->saveAndReleaseAll();
}

// ---- earth reference ------------------------------------------------------------------------------

bool Processor::rotateIntoEarthFrame(quint64 serial, quint16 firstInput, quint16 quaternion, quint16 firstOutput,
                                     bool accelerometer)
{
    qCDebug(vnDsp).noquote() << " Start calcMagEarthReference for device: " + QString::number(serial);
    const QList<quint16> outputIds { firstOutput, quint16(firstOutput + 1), quint16(firstOutput + 2) };
    bool ok = false;
    const QMap<quint16, Track*> outputs = createOutputTracks(
            serial, outputIds, accelerometer ? QStringLiteral("cal1cAccEarthReference") : QStringLiteral("calcMagEarthReference"),
            &ok);
    qCDebug(vnDsp) << "Created outputtracks: " << ok;
    const QList<quint16> inputIds { firstInput, quint16(firstInput + 1), quint16(firstInput + 2), quaternion };
    const QMap<quint16, Track*> inputs = getInputTracks(
            serial, inputIds, accelerometer ? QStringLiteral("calcAccEarthReference") : QStringLiteral("calcMagEarthReference"),
            &ok);
    if (!ok || outputs.size() != 3)
        return false;
    Track* x = inputs.value(inputIds.at(0));
    Track* y = inputs.value(inputIds.at(1));
    Track* z = inputs.value(inputIds.at(2));
    Track* q = inputs.value(quaternion);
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
            if ((!exact && !inexact) || quat.size() < 4)
                continue;
            const QQuaternion rotation(float(quat.at(0)), float(quat.at(1)), float(-quat.at(3)), float(quat.at(2)));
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

bool Processor::calcAccEarthReference(quint64 serial)
{
    return rotateIntoEarthFrame(serial, kAccX, kQuatMadgwick, kAccEarth, true);
}

bool Processor::calcMagEarthReference(quint64 serial)
{
    return rotateIntoEarthFrame(serial, kMagComp, kQuatDmp, kMagEarth, false);
}

bool Processor::calcMagEarthAngle(quint64 serial, Kit*)
{
    qCDebug(vnDsp).noquote() << " Start calcMagEarthAngle for device: " + QString::number(serial);
    const QString name = QString::fromLatin1(Q_FUNC_INFO);
    bool ok = false;
    const QMap<quint16, Track*> output = createOutputTracks(serial, { kMagEarthAngle }, name, &ok);
    const QMap<quint16, Track*> inputs = getInputTracks(
            serial, { kMagEarth, quint16(kMagEarth + 1), quint16(kMagEarth + 2) }, name, &ok);
    if (!ok || output.isEmpty())
        return false;
    clearTracks(output);
    Track* x = inputs.value(kMagEarth);
    Track* angle = output.value(kMagEarthAngle);
    for (const SampleRange& range : chunkRanges(x)) {
        TrackRangeRequests pins;
        for (Track* input : inputs)
            pins.request(input, range.from, range.to);
        const QPair<QList<uint>, QList<double>> pairs = x->getScalarSamplePairs(range.from, range.to);
        QVector<quint32> numbers;
        QVector<double> values;
        for (int i = 0; i < pairs.first.size(); ++i) {
            // (1, 0, 0) · (−X, Y, Z)
            numbers << pairs.first.at(i);
            values << double(float(-pairs.second.at(i)));
        }
        writeScalars(angle, numbers, values);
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
    const QList<double> values = readPairs(track, from, to).second;
    if (values.isEmpty())
        return 0.0;
    double sum = 0.0;
    for (double value : values)
        sum += value;
    if (count)
        *count = values.size();
    return sum / values.size();
}

bool Processor::calcVecMagFast(quint64 serial, quint16 x, quint16 y, quint16 z, quint16 out, Kit* kit)
{
    const QString step = stepName(serial, kAccVecMag, 0);
    Track* tx = findTrack(serial, x);
    Track* ty = findTrack(serial, y);
    Track* tz = findTrack(serial, z);
    Track* output = findTrack(serial, out);
    if (!tx || !ty || !tz || !output) {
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
    for (const SampleRange& range : chunkRanges(tx)) {
        if (!first && range.from < previousStart)
            qCCritical(vnChunk) << " Input samples out of order...";
        first = false;
        previousStart = range.from;
        TrackRangeRequests pins;
        for (Track* input : { tx, ty, tz })
            pins.request(input, range.from, range.to);
        const QPair<QList<uint>, QList<double>> px = tx->getScalarSamplePairs(range.from, range.to);
        const QPair<QList<uint>, QList<double>> py = ty->getScalarSamplePairs(range.from, range.to);
        const QPair<QList<uint>, QList<double>> pz = tz->getScalarSamplePairs(range.from, range.to);
        QVector<quint32> numbers;
        QVector<double> values;
        numbers.reserve(px.first.size());
        values.reserve(px.first.size());
        // All three lists ascend: one merge finds the exact matches.
        int j = 0;
        int k = 0;
        for (int i = 0; i < px.first.size(); ++i) {
            const uint n = px.first.at(i);
            while (j < py.first.size() && py.first.at(j) < n)
                ++j;
            while (k < pz.first.size() && pz.first.at(k) < n)
                ++k;
            if (j == py.first.size() || k == pz.first.size() || py.first.at(j) != n || pz.first.at(k) != n)
                continue;
            const double vx = px.second.at(i);
            const double vy = py.second.at(j);
            const double vz = pz.second.at(k);
            numbers << n;
            values << std::sqrt(vx * vx + vy * vy + vz * vz);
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
    newTrack(serial, kAccVecMag);
    return calcVecMagFast(serial, kAccX, kAccX + 1, kAccX + 2, kAccVecMag, kit);
}

bool Processor::calcVecMagMagnetometer(quint64 serial, Kit* kit)
{
    qCDebug(vnDsp).noquote() << " Start calcVecMagMagnetometer for device: " + QString::number(serial, 16);
    newTrack(serial, kMagVecMag);
    const bool raw = calcVecMagFast(serial, kMagX, kMagX + 1, kMagX + 2, kMagVecMag, kit);
    newTrack(serial, kMagCompVecMag);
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
    const bool vectorSource = source->getSampleType() == 1;
    const bool vectorDestination = destination->getSampleType() == 1;
    const auto write = [&](uint sampleNumber, double value) {
        if (vectorDestination)
            destination->addVectorSampleComponent(sampleNumber, destColumn, value);
        else
            destination->addScalarSample(sampleNumber, value);
    };
    const auto passes = [filter](double value) { return filter != 1 || value > 0.0; };

    double sum = 0.0;
    quint64 kept = 0;
    int d = 0;
    const int destinations = destSampleNumbers.size();
    // One source sample onto the grid; false once every destination is written. The last source
    // sample closes the running destination without being added to it.
    const auto take = [&](uint s, double v, bool last) {
        if (d >= destinations)
            return false;
        const uint dest = destSampleNumbers.at(d);
        if (dest < s || last) {
            double result = 0.0;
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
        } else if (passes(v)) {
            sum += v;
            ++kept;
        }
        return true;
    };

    // The source is read in windows of the data window's sample numbers, each pinned only while
    // read; a sample waits for the next one to learn whether it is the last.
    const quint64 window = std::max<quint32>(dataWindow(), 1);
    bool pending = false;
    uint pendingNumber = 0;
    double pendingValue = 0.0;
    quint64 done = 0;
    int percent = -1;
    bool open = true;
    waitForChunkList(source);
    for (const SampleRange& range : ascendingRanges(source)) {
        for (quint64 from = range.from; open && from <= range.to; from += window) {
            const uint to = uint(std::min<quint64>(from + window - 1, range.to));
            QList<uint> numbers;
            QList<double> values;
            {
                TrackRangeRequests pins;
                pins.request(source, uint(from), to);
                if (vectorSource) {
                    auto pairs = source->getVectorSamplePairs(uint(from), to);
                    numbers = std::move(pairs.first);
                    values.reserve(pairs.second.size());
                    for (const QList<double>& v : qAsConst(pairs.second))
                        values << v.value(srcColumn);
                } else {
                    auto pairs = source->getScalarSamplePairs(uint(from), to);
                    numbers = std::move(pairs.first);
                    values = std::move(pairs.second);
                }
            }
            for (int i = 0; open && i < numbers.size(); ++i) {
                if (pending)
                    open = take(pendingNumber, pendingValue, false);
                pending = true;
                pendingNumber = numbers.at(i);
                pendingValue = values.at(i);
            }
            done += quint64(numbers.size());
            const int now = progressPercent(done, sources);
            if (now != percent) {
                percent = now;
                setStepProgress(kit, step, quint8(now));
            }
        }
    }
    if (open && pending)
        take(pendingNumber, pendingValue, true);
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
    // A window of 0 keeps the one value it was just given.
    const size_t keep = std::max<uint>(windowSize, 1);
    std::deque<double> window;
    double sum = 0.0;
    bool started = false;
    uint previous = 0;
    for (const SampleRange& range : chunkRanges(source)) {
        const QPair<QList<uint>, QList<double>> pairs = readPairs(source, range.from, range.to);
        QVector<quint32> numbers;
        QVector<double> values;
        for (int i = 0; i < pairs.first.size(); ++i) {
            const uint s = pairs.first.at(i);
            const double v = pairs.second.at(i);
            qint64 reference = i;
            if (alignment == 0)
                reference = std::max<qint64>(qint64(i) - qint64(windowSize), 0);
            else if (alignment == 1)
                reference = std::max<qint64>(qint64(i) - qint64(windowSize / 2), 0);
            const uint referenceNumber = pairs.first.at(int(reference));
            // A gap between the reference and this sample puts the result at this sample.
            const bool gap = (qint64(i) - reference) * qint64(step) < qint64(s) - qint64(referenceNumber);
            if (started && s - previous > maxGap) {
                window.clear();
                sum = 0.0;
            }
            started = true;
            previous = s;
            window.push_back(v);
            sum += v;
            if (window.size() > keep) {
                sum -= window.front();
                window.pop_front();
            }
            numbers << (gap ? s : referenceNumber);
            values << sum / double(window.size());
        }
        writeScalars(destination, numbers, values);
    }
    destination->saveAndReleaseAll();
    return true;
}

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
    const QVector<SampleRange> ranges = ascendingRanges(source);
    int nextRange = 0;
    std::deque<std::pair<uint, double>> buffer;
    const auto readMore = [&]() {
        while (nextRange < ranges.size()) {
            const SampleRange range = ranges.at(nextRange++);
            const QPair<QList<uint>, QList<double>> pairs = readPairs(source, range.from, range.to);
            for (int i = 0; i < pairs.first.size(); ++i)
                buffer.emplace_back(pairs.first.at(i), pairs.second.at(i));
            if (!pairs.first.isEmpty())
                return true;
        }
        return false;
    };
    std::vector<double> sorted;
    size_t center = 0;
    size_t added = 0;
    QVector<quint32> numbers;
    QVector<double> values;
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
        for (;;) {
            if (added == buffer.size() && !readMore())
                break;
            if (buffer[added].first > high)
                break;
            const double v = buffer[added++].second;
            sorted.insert(std::upper_bound(sorted.begin(), sorted.end(), v, totalLess), v);
        }
        const quint64 low = quint64(s) >= half ? quint64(s) - half : 0;
        while (buffer.front().first < low) {
            const double v = buffer.front().second;
            const auto it = std::lower_bound(sorted.begin(), sorted.end(), v, totalLess);
            if (it != sorted.end())
                sorted.erase(it);
            buffer.pop_front();
            --center;
            --added;
        }
        numbers << s;
        values << sorted[sorted.size() / 2];
        ++center;
        if (numbers.size() >= 65536)
            flush();
    }
    flush();
    destination->saveAndReleaseAll();
}

QList<uint> Processor::unionSampleNumbers(const QList<Track*>& tracks, uint from, uint to)
{
    std::vector<uint> all;
    for (Track* track : tracks) {
        if (!track)
            continue;
        const QList<quint32> numbers = track->getSampleNumbers(from, to);
        all.insert(all.end(), numbers.begin(), numbers.end());
    }
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return QList<uint>(all.begin(), all.end());
}
