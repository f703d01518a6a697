// How soon a line plot is on screen: the whole program (ORVIK) under a display, the measurement page
// of a recording whose "Acceleration" preset is clicked, timed from the click to the first frame that
// shows the filled chart; and from a click on "Time of day" to the first frame of the chart on the
// other x axis. The baseline is a bare chart (plotbaseline.qml beside this file) handed the same
// recording unthinned, one replace() a series, timed from the replaces to its first frame with them.
// Two recordings of three acceleration tracks at 100 Hz: 62 s (3 x 6,166 samples, 18.5 k) and one
// hour (3 x 360,000, 1.08 M). Goals, printed with their ratios: the 18.5 k plot and its switch within
// 2x the 18.5 k baseline; the 1.08 M plot and its switch within 300 ms and 3x the 18.5 k baseline.
// Run under a display (xvfb-run -a -s "-screen 0 1280x1024x24").
#include "benchstorage.h"
#include "corescreens.h"
#include "fixturemeasurement.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "plotlinebuilder.h"
#include "ratioreporter.h"
#include "screenrig.h"
#include "track.h"
#include "tracklist.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QtCharts/QChart>
#include <QtCharts/QValueAxis>
#include <QtCharts/QXYSeries>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

QT_CHARTS_USE_NAMESPACE

namespace {

constexpr quint64 kSerial = 0x5b01;
constexpr int kRate = 100;
constexpr quint16 kTracks[3] = { 272, 273, 274 };

struct Recording
{
    quint64 id;
    int samples;
};
const Recording kShort { 0x91c1, 6166 };
const Recording kHour { 0x91c2, 360000 };

// Notes the first frame that shows a chart as it is after its scene's next change. The chart draws
// its scene into an image once the change is announced (queued); a marker queued behind that
// drawing is set, and the first frame synchronised after the marker carries the new image.
class ChartFrameWatch : public QObject
{
public:
    explicit ChartFrameWatch(QQuickWindow* window)
    {
        m_clock.start();
        connect(window, &QQuickWindow::beforeSynchronizing, this, [this] {
            if (m_marked.load())
                m_synced.store(true);
        }, Qt::DirectConnection);
        connect(window, &QQuickWindow::frameSwapped, this, [this] {
            qint64 none = -1;
            if (m_synced.load())
                m_swapNs.compare_exchange_strong(none, m_clock.nsecsElapsed());
        }, Qt::DirectConnection);
    }

    qint64 now() const { return m_clock.nsecsElapsed(); }

    // Forgets the frame of the last measurement, before the next click.
    void reset()
    {
        QObject::disconnect(m_change);
        m_marked.store(false);
        m_synced.store(false);
        m_swapNs.store(-1);
    }

    void arm(QGraphicsScene* scene)
    {
        m_marked.store(false);
        m_synced.store(false);
        m_swapNs.store(-1);
        QObject::disconnect(m_change);
        m_change = connect(scene, &QGraphicsScene::changed, this, [this] {
            QObject::disconnect(m_change);
            QMetaObject::invokeMethod(this, [this] { m_marked.store(true); }, Qt::QueuedConnection);
        });
    }

    // The time of that frame, or -1 when none came within the limit.
    qint64 waitFrame(int ms)
    {
        QTest::qWaitFor([this] { return m_swapNs.load() >= 0; }, ms);
        return m_swapNs.load();
    }

private:
    QElapsedTimer m_clock;
    QMetaObject::Connection m_change;
    std::atomic<bool> m_marked { false };
    std::atomic<bool> m_synced { false };
    std::atomic<qint64> m_swapNs { -1 };
};

QGraphicsScene* sceneOf(QObject* chartItem)
{
    return chartItem ? chartItem->findChild<QGraphicsScene*>() : nullptr;
}

QList<QXYSeries*> linesOf(QObject* chartItem, const char* property = "series")
{
    QList<QXYSeries*> result;
    for (const QVariant& s : chartItem->property(property).toList()) {
        if (auto* line = qobject_cast<QXYSeries*>(s.value<QObject*>()))
            result << line;
    }
    return result;
}

// Arms the watch once every series of the chart has been filled.
void armWhenFilled(ChartFrameWatch& watch, QObject* chartItem, QObject* context)
{
    const QList<QXYSeries*> lines = linesOf(chartItem);
    auto left = std::make_shared<int>(lines.size());
    QGraphicsScene* scene = sceneOf(chartItem);
    for (QXYSeries* line : lines) {
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = QObject::connect(line, &QXYSeries::pointsReplaced, context, [&watch, scene, left, once] {
            QObject::disconnect(*once);
            if (--*left == 0)
                watch.arm(scene);
        });
    }
}

struct PlotHost
{
    PlotHost()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\nvn.*.warning=false"));
        core.reset(new CoreScreens(0));
        if (!core->window) {
            std::fprintf(stderr, "no main window\n");
            return;
        }
        watch.reset(new ChartFrameWatch(core->window));
        auto* controller = core->object<MeasurementController>("measurementController");
        for (const Recording& r : { kShort, kHour }) {
            if (!addRecording(controller, r))
                return;
        }
        QQmlComponent component(core->varnel->guiManager()->engine(),
                                QUrl::fromLocalFile(QStringLiteral(VARNEL_SOURCE_DIR "/bench/plotbaseline.qml")));
        baselineWindow.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!baselineWindow || !QTest::qWaitForWindowExposed(baselineWindow.data(), 30000)) {
            std::fprintf(stderr, "no baseline window: %s\n", qPrintable(component.errorString()));
            return;
        }
        baselineWatch.reset(new ChartFrameWatch(baselineWindow.data()));
        ready = true;
    }

    bool addRecording(MeasurementController* controller, const Recording& r)
    {
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1780000000);
        FixtureMeasurement m(r.id, 0, start, start.addMSecs(qint64(r.samples) * 1000 / kRate), kRate);
        m.measurement->setLabel(QStringLiteral("Plot %1").arg(r.samples));
        QVector<quint32> numbers(r.samples);
        QVector<double> values(r.samples);
        for (int axis = 0; axis < 3; ++axis) {
            for (int i = 0; i < r.samples; ++i) {
                numbers[i] = quint32(i);
                values[i] = std::sin(i * 0.01 * (axis + 1)) + 0.1 * ((i * 7919) % 13) / 13.0;
            }
            if (!m.addScalars(kSerial, kTracks[axis], numbers, values))
                return false;
        }
        Measurement* measurement = m.measurement.release();
        controller->addMeasurementOnHostToList(measurement);
        // The baseline's points: the whole recording as the back end makes them, unthinned.
        QVector<QVector<QPointF>>& lines = points[r.id];
        TrackList* list = measurement->getDeviceTrackList(kSerial);
        for (quint16 id : kTracks) {
            lines.append(PlotLineBuilder({}, {}).read(list->getTrack(id), 0, quint32(r.samples - 1)));
            if (lines.last().isEmpty())
                return false;
        }
        return true;
    }

    Measurement* measurement(const Recording& r) const
    {
        return core->object<MeasurementController>("measurementController")->getMeasurement(r.id);
    }

    QObject* stack() const { return ScreenRig::find(core->window, QStringLiteral("pageStack")); }

    bool waitStackIdle() const
    {
        QObject* s = stack();
        return s && QTest::qWaitFor([s] { return !s->property("busy").toBool(); }, 30000);
    }

    // The measurement page of the recording, its transition over.
    QObject* openMeasurement(const Recording& r)
    {
        ScreenRig::popAll(core->window);
        if (!waitStackIdle())
            return nullptr;
        QObject* page = ScreenRig::openPage(core->window, QStringLiteral("MeasurementPage.qml"),
                                            { { "measurement", QVariant::fromValue<QObject*>(measurement(r)) } });
        return page && waitStackIdle() ? page : nullptr;
    }

    BenchStorage storage { QStringLiteral("Data") };
    QScopedPointer<CoreScreens> core;
    QScopedPointer<ChartFrameWatch> watch;
    QScopedPointer<QQuickWindow> baselineWindow;
    QScopedPointer<ChartFrameWatch> baselineWatch;
    QMap<quint64, QVector<QVector<QPointF>>> points;
    bool ready = false;
};

PlotHost* g_host = nullptr;

// The median of the runs' times, in milliseconds, as the run's counter.
void reportMedian(benchmark::State& state, std::vector<double> ms)
{
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["median ms"] = ms.at(ms.size() / 2);
}

QObject* plotPageOf(PlotHost& host)
{
    QObject* s = host.stack();
    QObject* page = s ? s->property("currentItem").value<QObject*>() : nullptr;
    return page && page->objectName() == QLatin1String("plotPage") ? page : nullptr;
}

QObject* chartItemOf(QObject* plotPage)
{
    QObject* loader = plotPage ? ScreenRig::find(plotPage, QStringLiteral("plotPage_chart")) : nullptr;
    return loader ? loader->property("item").value<QObject*>() : nullptr;
}

void BM_Baseline(benchmark::State& state, const Recording& r)
{
    PlotHost& host = *g_host;
    if (!host.ready) {
        state.SkipWithError("the program or the baseline chart is not ready");
        return;
    }
    QObject* chart = ScreenRig::find(host.baselineWindow.data(), QStringLiteral("baselineChart"));
    auto* axisX = chart ? qobject_cast<QValueAxis*>(chart->property("xAxis").value<QObject*>()) : nullptr;
    auto* axisY = chart ? qobject_cast<QValueAxis*>(chart->property("yAxis").value<QObject*>()) : nullptr;
    const QList<QXYSeries*> lines = chart ? linesOf(chart, "lines") : QList<QXYSeries*>();
    if (!axisX || !axisY || lines.size() != 3) {
        state.SkipWithError("the baseline chart lacks its series or axes");
        return;
    }
    const QVector<QVector<QPointF>>& points = host.points.value(r.id);
    QRectF bounds;
    for (const QVector<QPointF>& line : points)
        bounds = bounds.united(PlotLineBuilder::bounds(line));
    std::vector<double> ms;
    for (auto _ : state) {
        for (QXYSeries* line : lines)
            line->clear();
        QTest::qWait(50);
        const qint64 start = host.baselineWatch->now();
        for (int i = 0; i < 3; ++i)
            lines.at(i)->replace(points.at(i));
        axisX->setRange(bounds.left(), bounds.right());
        axisY->setRange(bounds.top(), bounds.bottom());
        host.baselineWatch->arm(sceneOf(chart));
        const qint64 frame = host.baselineWatch->waitFrame(600000);
        if (frame < 0) {
            state.SkipWithError("no frame with the chart");
            return;
        }
        const double seconds = double(frame - start) / 1e9;
        state.SetIterationTime(seconds);
        ms.push_back(seconds * 1000);
    }
    reportMedian(state, ms);
}

void BM_PlotPageClick(benchmark::State& state, const Recording& r)
{
    PlotHost& host = *g_host;
    if (!host.ready) {
        state.SkipWithError("the program is not ready");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        QObject* page = host.openMeasurement(r);
        QObject* button = page ? ScreenRig::find(page, QStringLiteral("measurementPage_plot_1")) : nullptr;
        if (!button) {
            state.SkipWithError("no measurement page with the preset");
            return;
        }
        QTest::qWait(50);
        host.watch->reset();
        const qint64 start = host.watch->now();
        ScreenRig::click(button);
        QObject* chart = chartItemOf(plotPageOf(host));
        if (!chart || linesOf(chart).size() != 3) {
            state.SkipWithError("the click opened no line chart");
            return;
        }
        armWhenFilled(*host.watch, chart, chart);
        const qint64 frame = host.watch->waitFrame(1800000);
        if (frame < 0) {
            state.SkipWithError("no frame with the chart");
            return;
        }
        const double seconds = double(frame - start) / 1e9;
        state.SetIterationTime(seconds);
        ms.push_back(seconds * 1000);
    }
    reportMedian(state, ms);
    ScreenRig::popAll(host.core->window);
    host.waitStackIdle();
}

void BM_TimeOfDaySwitch(benchmark::State& state, const Recording& r)
{
    PlotHost& host = *g_host;
    if (!host.ready) {
        state.SkipWithError("the program is not ready");
        return;
    }
    QObject* page = host.openMeasurement(r);
    QObject* button = page ? ScreenRig::find(page, QStringLiteral("measurementPage_plot_1")) : nullptr;
    ScreenRig::click(button);
    QObject* plot = plotPageOf(host);
    QObject* chart = chartItemOf(plot);
    QObject* timeAxis = plot ? ScreenRig::find(plot, QStringLiteral("plotPage_timeAxis")) : nullptr;
    if (!chart || !timeAxis) {
        state.SkipWithError("the click opened no line chart");
        return;
    }
    armWhenFilled(*host.watch, chart, chart);
    if (host.watch->waitFrame(1800000) < 0 || !host.waitStackIdle()) {
        state.SkipWithError("the chart was not filled");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        QTest::qWait(50);
        host.watch->reset();
        const qint64 start = host.watch->now();
        ScreenRig::click(timeAxis);
        armWhenFilled(*host.watch, chart, chart);
        const qint64 frame = host.watch->waitFrame(1800000);
        if (frame < 0) {
            state.SkipWithError("no frame with the chart");
            return;
        }
        const double seconds = double(frame - start) / 1e9;
        state.SetIterationTime(seconds);
        ms.push_back(seconds * 1000);
    }
    reportMedian(state, ms);
    ScreenRig::popAll(host.core->window);
    host.waitStackIdle();
}

const char* const kNames[] = {
    "BM_Baseline/18.5k/iterations:5/manual_time",       "BM_PlotPageClick/18.5k/iterations:5/manual_time",
    "BM_TimeOfDaySwitch/18.5k/iterations:6/manual_time", "BM_PlotPageClick/1.08M/iterations:3/manual_time",
    "BM_TimeOfDaySwitch/1.08M/iterations:4/manual_time", "BM_Baseline/1.08M/iterations:2/manual_time",
};

void printSummary(const RatioReporter::Rates& rates)
{
    const double baseline = rates[kNames[0]];
    const auto ratio = [baseline](double v) { return baseline > 0 ? v / baseline : 0.0; };
    const auto goal = [](bool met) { return met ? "met" : "MISSED"; };
    std::printf("Click to the first frame with the chart (3 acceleration tracks at 100 Hz), medians:\n"
                "  baseline, one replace() a series, 18.5 k points: %8.1f ms\n",
                baseline);
    for (int i = 1; i <= 2; ++i) {
        const double v = rates[kNames[i]];
        std::printf("  %-46s %8.1f ms = %5.2fx the baseline (goal <= 2x: %s)\n",
                    i == 1 ? "plot page, 18.5 k points:" : "time-of-day switch, 18.5 k points:", v, ratio(v),
                    goal(v > 0 && ratio(v) <= 2.0));
    }
    for (int i = 3; i <= 4; ++i) {
        const double v = rates[kNames[i]];
        std::printf("  %-46s %8.1f ms = %5.2fx the 18.5 k baseline (goals <= 300 ms, <= 3x: %s)\n",
                    i == 3 ? "plot page, 1.08 M points:" : "time-of-day switch, 1.08 M points:", v, ratio(v),
                    goal(v > 0 && v <= 300 && ratio(v) <= 3.0));
    }
    std::printf("  %-46s %8.1f ms = %5.2fx the 18.5 k baseline (for comparison)\n",
                "baseline, 1.08 M points:", rates[kNames[5]], ratio(rates[kNames[5]]));
}

} // namespace

BENCHMARK_CAPTURE(BM_Baseline, 18.5k, kShort)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlotPageClick, 18.5k, kShort)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TimeOfDaySwitch, 18.5k, kShort)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlotPageClick, 1.08M, kHour)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TimeOfDaySwitch, 1.08M, kHour)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Baseline, 1.08M, kHour)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_host = new PlotHost;
    RatioReporter reporter(std::string("median ms"), printSummary);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    delete g_host;
    g_host = nullptr;
    return 0;
}
