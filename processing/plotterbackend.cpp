/*
 * Serves the screens' requests for chart data. A pooled slot checks the request in the caller's
 * thread, takes a hold on the measurement and starts a worker, which reads the tracks and queues
 * the finished data back as a call, so that worker threads do not change chart objects. Line
 * requests carry two extra records from before their start: m_latestLine decides which of several
 * requests may still write a series, and m_linesOut lets handOverLinesWithin wait for the points.
 * A request object must stay alive until its worker or queued call has finished with it, and each
 * path schedules its deletion itself. Bar sets are the exception and are filled entirely within
 * the caller's thread.
 */
#include "plotterbackend.h"

#include "helper.h"
#include "logcategories.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "measurementuse.h"
#include "plotaxes.h"
#include "plotlinebuilder.h"
#include "plotterbackendparameters.h"
#include "track.h"
#include "tracklist.h"
#include "trackrangerequests.h"
#include "tracktypeinfo.h"
#include "workpool.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QScopeGuard>
#include <QQmlEngine>
#include <QThread>
#include <QtCharts/QAbstractAxis>
#include <QtCharts/QAbstractSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QPieSlice>
#include <QtCharts/QXYSeries>
#include <QtConcurrent/QtConcurrent>
#include <QtDataVisualization/QScatter3DSeries>
#include <QtDataVisualization/QScatterDataProxy>

QT_CHARTS_USE_NAMESPACE
using namespace QtDataVisualization;

namespace {

// Gives lower-case digits without a prefix or padding, so 31 becomes "1f".
QString hex(quint64 value)
{
    return QString::number(value, 16);
}

// The sample range of a request: [left, right] when either is set, else the whole track; a negative
// start is 0. False when the range is empty.
bool requestRange(const PlotterBackendParameters* params, Track* track, uint* from, uint* to)
{
    // Worked out in 64 bits so that a negative start can be seen and clamped before the values are
    // narrowed to uint. [-50, 200] becomes [0, 200], while [300, 200] and [-50, -10] are empty and
    // leave *from and *to untouched. As 0 and 0 mean the whole track, a range of sample 0 alone
    // cannot be asked for.
    qint64 first = params->getRangeLeft();
    qint64 last = params->getRangeRight();
    if (first == 0 && last == 0) {
        first = track->getMinSampleNumber();
        last = track->getMaxSampleNumber();
    }
    first = qMax<qint64>(first, 0);
    if (last < first)
        return false;
    *from = uint(first);
    *to = uint(last);
    return true;
}

// The clock of the timing log's steps.
qint64 stepClockMs()
{
    // Started once, by the first step that is logged, and safe to initialise from several threads
    // at once. Times are therefore counted from that first step, not from the program's start.
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

void logStep(const QString& step)
{
    qCDebug(vnTiming).noquote() << QStringLiteral("plot %1 ms: %2").arg(stepClockMs(), 8).arg(step);
}

void logTrackNotInList(quint16 trackId)
{
    qCWarning(vnProcessing).noquote() << " Track " + hex(trackId) + " not found in tracklist in PlotterBackend update.";
}

} // namespace

PlotterBackend::PlotterBackend(MeasurementController* measurementController, QObject* parent)
    : QObject(parent)
    , m_measurementController(measurementController)
{
    // Queued connections and QML look these pointer types up by name at run time, so the strings
    // have to match the spelling used there.
    qRegisterMetaType<QAbstractSeries*>("QAbstractSeries *");
    qRegisterMetaType<QAbstractAxis*>("QAbstractAxis *");
    qRegisterMetaType<PlotterBackendParameters*>("PlotterBackendParameters*");
}

PlotterBackend::~PlotterBackend()
{
    // Workers use this object's mutexes and counters, so they must end before the members are
    // destroyed. Holding the lock while waiting cannot deadlock, as no worker takes
    // m_workersMutex. Calls that they queued for this object and that have not run yet are dropped
    // with it.
    QMutexLocker lock(&m_workersMutex);
    for (QFuture<void>& worker : m_workers)
        worker.waitForFinished();
}

void PlotterBackend::noteStep(const QString& step) const
{
    if (vnTiming().isDebugEnabled())
        logStep(step);
}

PlotterBackendParameters* PlotterBackend::getParams()
{
    auto* params = new PlotterBackendParameters();
    // Without this the QML engine would own a parentless object returned from an invokable method,
    // and could collect it while a worker still reads it.
    QQmlEngine::setObjectOwnership(params, QQmlEngine::CppOwnership);
    return params;
}

QString PlotterBackend::axisUnit(uint trackId) const
{
    // Track ids have 16 bits; a larger number gets an empty unit instead of being cut down to the
    // id of some other track.
    const QString unit = trackId <= 0xFFFF ? trackTypeInfo(trackId).unit : QString();
    // The catalogue writes units as the exported files need them; a title gives them their signs.
    static const QHash<QString, QString> signs { { QStringLiteral("deg/s"), QStringLiteral("\u00B0/s") },
                                                 { QStringLiteral("degrees"), QStringLiteral("\u00B0") },
                                                 { QStringLiteral("uT"), QStringLiteral("\u00B5T") },
                                                 { QStringLiteral("celsius"), QStringLiteral("\u00B0C") },
                                                 { QStringLiteral("-"), QString() },
                                                 { QStringLiteral("?"), QString() } };
    // A unit that is not in the table is returned as it is; "-" and "?" stand in the table with an
    // empty string, so the title shows no unit for them.
    return signs.value(unit, unit);
}

bool PlotterBackend::fitAxes(QObject* xAxis, QObject* yAxis, const QRectF& bounds) const
{
    return PlotAxes::fit(xAxis, yAxis, bounds);
}

bool PlotterBackend::settleChart(QObject* chartView) const
{
    noteStep(QStringLiteral("axes laid out and drawn: begin"));
    const bool settled = PlotAxes::settle(chartView);
    noteStep(QStringLiteral("axes laid out and drawn: end"));
    return settled;
}

bool PlotterBackend::layOutChart(QObject* chartView) const
{
    return PlotAxes::layOut(chartView);
}

bool PlotterBackend::handOverLinesWithin(int ms)
{
    bool gathered = false;
    {
        QMutexLocker lock(&m_linesMutex);
        // A negative wait becomes 0, since QDeadlineTimer takes -1 as a deadline that never
        // expires.
        const QDeadlineTimer deadline(qMax(0, ms));
        // Each gathered line wakes the wait, so the count is checked again every time: with three
        // lines out it goes on through 2 and 1 and ends at 0, or when wait returns false at the
        // deadline. The lock ends with this block, because a receiver of lineSeriesUpdated may ask
        // for another line, and countLineOut takes the same non-recursive mutex.
        while (m_linesOut > 0 && m_lineGathered.wait(&m_linesMutex, deadline)) { }
        gathered = m_linesOut == 0;
    }
    noteStep(QStringLiteral("lines gathered %1").arg(gathered ? QStringLiteral("in time") : QStringLiteral("late")));
    // The hand-overs queued so far, this object's queued calls.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // Runs the calls queued by finishLine inside this one, so lineSeriesUpdated is emitted before
    // it returns. Lines that are late arrive later through the event loop. The deleteLater of the
    // requests is a different event type and also waits for the loop. This has to be called in
    // this object's own thread.
    return gathered;
}

void PlotterBackend::countLineOut(int change)
{
    // The count changes under the mutex that the waiter holds while it checks it, so a wake-up
    // cannot fall between its check and its wait. Only a decrease can end the wait, so only that
    // wakes it.
    QMutexLocker lock(&m_linesMutex);
    m_linesOut += change;
    if (change < 0)
        m_lineGathered.wakeAll();
}

bool PlotterBackend::checkParams(const PlotterBackendParameters* params, bool acceptPie)
{
    // One id of the four is enough here. An update that needs a particular one has to check it
    // itself, as updateXYParallel does for the track id.
    if (params->getTrackId() == 0 && params->getTrackXId() == 0 && params->getTrackYId() == 0
        && params->getTrackZId() == 0) {
        qCWarning(vnProcessing) << "invalid track id, abort";
        return false;
    }
    if (params->deviceSerial() == 0) {
        qCWarning(vnProcessing) << "invalid device id, abort";
        return false;
    }
    // Any kind of series passes, whichever update was asked for, and a pie only with acceptPie.
    // That is why the callers also ask seriesGiven about the kind they fill.
    if (params->getSeries2D().isEmpty() && !params->getSeries3D() && !(acceptPie && params->getSeriesPie())) {
        qCWarning(vnProcessing) << "invalid series passed to plotterbackend update, abort";
        return false;
    }
    return true;
}

Measurement* PlotterBackend::holdMeasurement(quint64 measurementId, quint64 serial, Hold* hold) const
{
    // An id of 0 counts as not found and is not looked up, and neither is anything without a
    // controller.
    Measurement* measurement = m_measurementController && measurementId != 0
            ? m_measurementController->getMeasurement(measurementId)
            : nullptr;
    if (!measurement) {
        qCWarning(vnProcessing).noquote() << "Measurement " + hex(measurementId) + " not found in plotter backend, abort.";
        return nullptr;
    }
    // The sensor's data stay where they are while its samples are read (a new download of them
    // waits); refused while the measurement is deleted, or replaced by a sync (the plot is asked
    // again).
    *hold = std::make_shared<MeasurementUse>(measurement, StoredUses::Kind::Read, serial);
    // Taken from the use and not from the pointer found above: it is null when the use was
    // refused, and the caller must then not touch the measurement.
    return (*hold)->measurement();
}

PlotterBackend::Targets PlotterBackend::targetsOf(const PlotterBackendParameters* params)
{
    Targets targets;
    for (const QVariant& entry : params->getSeries2D()) {
        // The two lists run in parallel, index by index. When a series is deleted its QPointer
        // turns null, but the plain address in lineKeys still finds its entry in m_latestLine; it
        // must never be dereferenced.
        targets.lines.append(entry.value<QObject*>());
        targets.lineKeys.append(entry.value<QObject*>());
    }
    targets.pie = params->getSeriesPie();
    targets.scatter = params->getSeries3D();
    return targets;
}

void PlotterBackend::run(std::function<void()> work)
{
    QMutexLocker lock(&m_workersMutex);
    // Finished workers are dropped on each new start, so the list does not grow with every plot
    // made. The new future is added under the same lock, which lets the destructor find it.
    m_workers.erase(std::remove_if(m_workers.begin(), m_workers.end(),
                                   [](const QFuture<void>& f) { return f.isFinished(); }),
                    m_workers.end());
    m_workers.append(QtConcurrent::run(WorkPool::instance(), std::move(work)));
}

bool PlotterBackend::seriesGiven(bool given)
{
    if (!given)
        qCWarning(vnProcessing) << "invalid series passed to plotterbackend update, abort";
    return given;
}

bool PlotterBackend::start(PlotterBackendParameters* params, bool accepted, Worker worker)
{
    Hold hold;
    Measurement* measurement = accepted ? holdMeasurement(params->measurementId(), params->deviceSerial(), &hold) : nullptr;
    if (!measurement)
        return false;
    // The capture by value keeps the shared hold, and with it the measurement, until the pool has
    // destroyed the task. targetsOf runs here, still in the caller's thread, and not inside the
    // worker. When nothing was started the request is left untouched, and the caller has to end
    // it.
    run([this, params, targets = targetsOf(params), measurement, hold, worker] {
        (this->*worker)(params, targets, measurement, hold);
    });
    return true;
}

QVector<QPointer<QObject>> PlotterBackend::markLatest(const PlotterBackendParameters* params, const Targets& targets,
                                                      bool latest)
{
    // Example: A and then B are asked for on the same series, so its entry is B. If A ends first
    // it finds B there, gets nothing back and leaves the entry; B then removes it and gets the
    // series. If B ends first, A finds no entry and again gets nothing. A series listed twice in a
    // request is returned once. Since an ended request leaves no entry behind, a new request at
    // the same address cannot be mistaken for it.
    QVector<QPointer<QObject>> result;
    QMutexLocker lock(&m_latestMutex);
    for (int i = 0; i < targets.lineKeys.size(); ++i) {
        const QObject* key = targets.lineKeys.at(i);
        if (latest) {
            m_latestLine.insert(key, params);
        } else if (m_latestLine.value(key) == params) {
            m_latestLine.remove(key);
            result.append(targets.lines.at(i));
        }
    }
    return result;
}

void PlotterBackend::finishLine(PlotterBackendParameters* params, const Targets& targets,
                                const QVector<QPointF>& points, bool replace)
{
    // Computed before queuing, so that for a line built by a worker the pass over all points stays
    // off the screens' thread.
    const QRectF bounds = PlotLineBuilder::bounds(points);
    // Queued even from this thread: a screen hears of the end after it has sent all its requests.
    QMetaObject::invokeMethod(
            this,
            [this, params, targets, points, replace, bounds] {
                // Asked at delivery and not when the call was queued: a request made in between
                // still takes the series over. It also runs when nothing is to be replaced,
                // because the entry has to go before the request is deleted.
                const QVector<QPointer<QObject>> latest = markLatest(params, targets, false);
                int count = 0;
                noteStep(QStringLiteral("hand-over of %1 points: begin").arg(points.size()));
                if (replace) {
                    QMutexLocker lock(&m_mutex);
                    for (const QPointer<QObject>& target : latest) {
                        auto* xy = qobject_cast<QXYSeries*>(target.data());
                        if (xy) {
                            xy->replace(points);
                            // Stays 0 when no series took the points, for example because a newer
                            // request holds them all or the series were deleted; the signal is
                            // sent all the same.
                            count = points.size();
                        } else if (target) {
                            qCWarning(vnProcessing) << " invalid line series to update...";
                        }
                    }
                }
                noteStep(QStringLiteral("hand-over: end"));
                Q_EMIT lineSeriesUpdated(params, bounds, count);
                params->deleteLater();
            },
            Qt::QueuedConnection);
}

void PlotterBackend::updateXYParallel(PlotterBackendParameters* params)
{
    if (!params)
        return;
    bool accepted = false;
    // Checked separately because checkParams is content with any one of the four ids, and a line
    // needs this one.
    if (params->getTrackId() == 0)
        qCWarning(vnProcessing) << "invalid track id, abort";
    else if (params->deviceSerial() == 0)
        qCWarning(vnProcessing) << "invalid device id, abort";
    else
        accepted = checkParams(params, false) && seriesGiven(!params->getSeries2D().isEmpty());
    noteStep(QStringLiteral("points of track %1 asked for").arg(params->getTrackId()));
    // Noted before the worker starts, in case it ends before this returns.
    const Targets targets = accepted ? targetsOf(params) : Targets();
    // A request refused by the checks above has empty targets, so it is not noted and does not
    // displace an older request still being read for the same series.
    markLatest(params, targets, true);
    // Counted before the start, since a fast worker would otherwise count itself off first and
    // bring m_linesOut to -1.
    countLineOut(+1);
    if (!start(params, accepted, &PlotterBackend::updateXY)) {
        // No worker runs, so its guard will not undo the count and nothing will clear the marks.
        // finishLine with empty targets then only announces the end with 0 points and deletes the
        // request.
        countLineOut(-1);
        markLatest(params, targets, false);
        finishLine(params, {}, {}, false);
    }
}

void PlotterBackend::updateXYZParallel(PlotterBackendParameters* params)
{
    // Deleted here only when no worker was started; otherwise the worker's own guard does it, and
    // a second owner would be wrong.
    if (params && !start(params, checkParams(params, false) && seriesGiven(params->getSeries3D()), &PlotterBackend::updateXYZ))
        params->deleteLater();
}

void PlotterBackend::updatePieSeriesParallel(PlotterBackendParameters* params)
{
    if (params
        && !start(params, checkParams(params, true) && seriesGiven(params->getSeriesPie()),
                  &PlotterBackend::updatePieSeries))
        params->deleteLater();
}

void PlotterBackend::updateXY(PlotterBackendParameters* params, const Targets& targets, Measurement* measurement, Hold hold)
{
    Q_UNUSED(hold)
    // Counted once its hand-over is queued, on every way out.
    const auto gathered = qScopeGuard([this] { countLineOut(-1); });
    const quint16 trackId = quint16(params->getTrackId());
    const quint64 serial = params->deviceSerial();

    // A device without a track list has none of its tracks: nothing to plot, and nothing made.
    TrackList* list = measurement->findOrReadDeviceTrackList(serial);
    Track* track = list && list->hasTrack(trackId) ? list->getTrack(trackId) : nullptr;
    if (list && list->hasTrack(trackId) && !track) {
        logTrackNotInList(trackId);
        finishLine(params, targets, {}, true);
        return;
    }
    uint from = 0;
    uint to = 0;
    QVector<QPointF> points;
    if (track && requestRange(params, track, &from, &to)) {
        PlotLineBuilder::Axis axis;
        axis.time = params->getXAxisTimeFormat();
        axis.startMs = measurement->getStartTime().toMSecsSinceEpoch();
        axis.samplingRate = measurement->getSampleClockRate(trackId);
        PlotLineBuilder::Gaps gaps;
        gaps.afterSeconds = params->getCorrectGapsAfterSecs();
        gaps.markerValue = params->getGapCorrectionValue();
        PlotLineBuilder::Columns columns;
        // The downsampling factor matters only when the column count is 0: the range [0, 999] with
        // a factor of 10 then gives 100 columns.
        columns.count = params->getColumns();
        columns.samples = params->getDownsamplingFactor();
        points = PlotLineBuilder(axis, gaps, columns).read(track, from, to);
    }
    noteStep(QStringLiteral("points of track %1 built").arg(trackId));
    // An unlisted track, an empty range and a range without samples all arrive here without
    // points. The lines then keep what they show, while the request still ends with its signal and
    // its deletion.
    finishLine(params, targets, points, !points.isEmpty());
}

void PlotterBackend::updatePieSeries(PlotterBackendParameters* params, const Targets& targets, Measurement* measurement, Hold hold)
{
    Q_UNUSED(hold)
    const QPointer<QPieSeries> pie = targets.pie;
    const quint16 trackId = quint16(params->getTrackId());
    const quint64 serial = params->deviceSerial();
    const auto apply = [this, pie, params](const QPair<QList<quint32>, QList<QVariantMap>>& samples, bool complete) {
        QMetaObject::invokeMethod(
                this,
                [this, pie, params, samples, complete] {
                    // Only schedules the deletion, and comes first so that it happens whether or
                    // not the pie still exists. The pie is held as a QPointer and tested again
                    // here, as it may have been deleted during the read.
                    params->deleteLater();
                    if (pie) {
                        QMutexLocker lock(&m_mutex);
                        pie->clear();
                        for (const QVariantMap& map : samples.second) {
                            // Each slice goes in at the front, so the pie runs backwards: maps {a:
                            // 1, b: 2} and {c: 3} give c, b, a. The series takes ownership of the
                            // slices.
                            for (auto it = map.constBegin(); it != map.constEnd(); ++it)
                                pie->insert(0, new QPieSlice(it.key(), it.value().toDouble()));
                        }
                    }
                    // An empty range also counts as complete: the pie is cleared and the signal is
                    // sent.
                    if (complete)
                        Q_EMIT pieSeriesUpdateComplete();
                },
                Qt::QueuedConnection);
    };

    TrackList* list = measurement->findOrReadDeviceTrackList(serial);
    if (!list || !list->hasTrack(trackId)) {
        qCWarning(vnProcessing).noquote() << "Track " + hex(trackId) + " not found from Device " + hex(serial)
                        + " in plotter backend, abort.";
        // apply is not called on this path, so the request is deleted here, and the pie keeps its
        // slices.
        params->deleteLater();
        return;
    }
    Track* track = list->getTrack(trackId);
    if (!track) {
        logTrackNotInList(trackId);
        apply({}, false);
        return;
    }
    uint from = 0;
    uint to = 0;
    QPair<QList<quint32>, QList<QVariantMap>> samples;
    if (requestRange(params, track, &from, &to)) {
        TrackRangeRequests requests;
        requests.request(track, from, to);
        samples = track->getVariantMapSamplePairs(from, to);
    }
    apply(samples, true);
}

void PlotterBackend::updateXYZ(PlotterBackendParameters* params, const Targets& targets, Measurement* measurement, Hold hold)
{
    Q_UNUSED(hold)
    const auto done = qScopeGuard([params] { params->deleteLater(); });
    const QPointer<QAbstract3DSeries> target = targets.scatter;
    const quint16 ids[3] = { quint16(params->getTrackXId()), quint16(params->getTrackYId()),
                             quint16(params->getTrackZId()) };
    QScatterDataArray points;
    TrackList* list = measurement->findOrReadDeviceTrackList(params->deviceSerial());
    if (list && list->hasTrack(ids[0]) && list->hasTrack(ids[1]) && list->hasTrack(ids[2])) {
        QList<double> values[3];
        for (int axis = 0; axis < 3; ++axis) {
            Track* track = list->getTrack(ids[axis]);
            if (!track)
                continue;
            // 4294967295 is the largest uint, so the whole track is read. A track that could not
            // be had leaves its list empty, which makes the number of points below 0.
            values[axis] = PlotLineBuilder::readPairs(track, 0, 4294967295u).second;
        }
        // Paired by position in each track, not by sample number.
        const int n = qMin(values[0].size(), qMin(values[1].size(), values[2].size()));
        // The shortest track sets the count: 100, 98 and 100 values give 98 points, and the
        // surplus values are dropped.
        points.resize(n);
        for (int i = 0; i < n; ++i)
            points[i].setPosition(QVector3D(float(values[0].at(i)), float(values[1].at(i)), float(values[2].at(i))));
    } else {
        qCWarning(vnProcessing).noquote() << "Measurement " + hex(params->measurementId())
                        + " has not all required tracks for updateXYZ.";
    }
    QObject* context = target.data();
    if (!context)
        return;
    // The series itself is the context, so the call runs in its thread and is dropped if the
    // series is deleted first. It captures only the target and the points, because the guard above
    // has already scheduled the request's deletion by the time it runs.
    QMetaObject::invokeMethod(
            context,
            [target, points] {
                auto* scatter = qobject_cast<QScatter3DSeries*>(target.data());
                if (!scatter)
                    return;
                // The series takes ownership of the new proxy and deletes the previous one, and
                // the proxy takes over the array. Without points the empty proxy stays, which
                // clears the scatter.
                auto* proxy = new QScatterDataProxy();
                scatter->setDataProxy(proxy);
                if (!points.isEmpty())
                    proxy->resetArray(new QScatterDataArray(points));
            },
            Qt::QueuedConnection);
}

void PlotterBackend::updateBarSet(QObject* obj, QString MeasurementIdStr, QString DeviceIdStr, ushort trackId)
{
    qCDebug(vnProcessing) << " update bar set " << obj << " Measurement: " << MeasurementIdStr
                          << " Device: " << DeviceIdStr << " track: " << trackId;
    const quint64 serial = Helper::hexToQuint64(DeviceIdStr);
    auto* set = qobject_cast<QBarSet*>(obj);
    if (serial == 0) {
        qCWarning(vnProcessing) << "invalid device id, abort";
        return;
    }
    if (!set) {
        qCWarning(vnProcessing) << "invalid series passed to plotterbackend updateBarSet, abort";
        return;
    }
    const quint64 measurementId = Helper::hexToQuint64(MeasurementIdStr);
    Measurement* measurement = m_measurementController && measurementId != 0
            ? m_measurementController->getMeasurement(measurementId)
            : nullptr;
    if (!measurement) {
        qCWarning(vnProcessing).noquote() << "Measurement " + MeasurementIdStr + " not found in plotter backend, abort.";
        return;
    }
    // Lives on the stack, so the measurement is held until this method returns; no worker shares
    // it.
    MeasurementUse use(measurement, StoredUses::Kind::Read, serial);
    if (!use.measurement())
        return;
    TrackList* list = measurement->findOrReadDeviceTrackList(serial);
    Track* track = list && list->hasTrack(trackId) ? list->getTrack(trackId) : nullptr;
    if (list)
        list->lock();
    const auto unlock = qScopeGuard([list] {
        if (list)
            list->unlock();
    });
    // A missing list or track empties the set, so that bars of an earlier track do not stay on
    // screen.
    if (!track) {
        logTrackNotInList(trackId);
        QMutexLocker lock(&m_mutex);
        set->remove(0, set->count());
        return;
    }
    const QList<double> values = PlotLineBuilder::readPairs(track, 0, 4294967295u).second;
    QMutexLocker lock(&m_mutex);
    // One bar per sample in ascending sample-number order: ground-contact tracks are numbered far
    // beyond their count.
    const bool blocked = set->blockSignals(true);
    // Signals are blocked from here until the new bars are in, so the chart does not react to the
    // emptied set in between.
    set->remove(0, set->count());
    QList<qreal> bars;
    bars.reserve(values.size());
    for (double value : values)
        bars.append(value);
    set->append(bars);
    // Restores the state found before, so a set that the caller had already blocked stays blocked.
    set->blockSignals(blocked);
    // Sent by hand because append's own signal was blocked. Going from 5 bars to 3, listeners hear
    // a single valuesAdded(0, 3).
    Q_EMIT set->valuesAdded(0, bars.size());
}
