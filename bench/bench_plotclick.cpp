// How soon a line plot is on screen, as a user sees it: the whole program (ORVIK) under a display,
// the measurement page of a recording whose "Acceleration" preset is clicked, timed from the click
// to the first grab of the X screen, made by a process of its own (screenwatch.h), that shows the
// chart's lines under their final axes (the chart outside its plot area as it looks once settled).
// Beside it a bare chart (plotbaseline.qml beside this file) in a window of its own
// is handed the same points the plot page's series hold, one replace() a series, and timed the same
// way from the replaces, its lines painted and drawn with OpenGL. Two recordings of three acceleration tracks at 100 Hz: 62 s (3 x 6,166
// samples) and one hour (3 x 360,000); the series hold at most four points a pixel column of each.
// Goal, printed as met or missed: each plot page within 2x its bare chart drawing lines as the page's do.
// Run under a display (xvfb-run -a -s "-screen 0 1280x1024x24"); QT_QUICK_BACKEND=software for the
// software renderer.
#include "benchstorage.h"
#include "corescreens.h"
#include "fixturemeasurement.h"
#include "measurement.h"
#include "measurementcontroller.h"
#include "plotlinebuilder.h"
#include "ratioreporter.h"
#include "screenrig.h"
#include "screenwatch.h"
#include "track.h"
#include "tracklist.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtCharts/QValueAxis>
#include <QtCharts/QXYSeries>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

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

QList<QXYSeries*> linesOf(QObject* chartItem, const char* property = "series")
{
    QList<QXYSeries*> result;
    for (const QVariant& s : chartItem->property(property).toList()) {
        if (auto* line = qobject_cast<QXYSeries*>(s.value<QObject*>()))
            result << line;
    }
    return result;
}

QList<QColor> coloursOf(const QList<QXYSeries*>& lines)
{
    QList<QColor> result;
    for (QXYSeries* line : lines)
        result << line->color();
    return result;
}

// Where an item lies on the screen.
QRect screenRectOf(QQuickItem* item)
{
    const QPointF topLeft = item->mapToGlobal(QPointF(0, 0));
    return QRect(topLeft.toPoint(), QSize(int(item->width()), int(item->height())));
}

struct PlotHost
{
    PlotHost()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\nvn.*.warning=false"));
        if (!watch.isRunning()) {
            std::fprintf(stderr, "no screen watcher\n");
            return;
        }
        core.reset(new CoreScreens(0));
        if (!core->window) {
            std::fprintf(stderr, "no main window\n");
            return;
        }
        auto* controller = core->object<MeasurementController>("measurementController");
        for (const Recording& r : { kShort, kHour }) {
            if (!addRecording(controller, r))
                return;
        }
        QQmlComponent component(core->varnel->guiManager()->engine(),
                                QUrl::fromLocalFile(QStringLiteral(VARNEL_SOURCE_DIR "/bench/plotbaseline.qml")));
        baselineWindow.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!baselineWindow) {
            std::fprintf(stderr, "no baseline window: %s\n", qPrintable(component.errorString()));
            return;
        }
        baselineWindow->hide();
        // The plot page's points, colours and place on the screen, from a first opening of each.
        for (const Recording& r : { kShort, kHour }) {
            if (!notePlotPage(r)) {
                std::fprintf(stderr, "the plot page of %d samples did not open\n", r.samples);
                return;
            }
        }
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
        controller->addMeasurementOnHostToList(m.measurement.release());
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

    // The measurement page of the recording, its transition over and drawn.
    QObject* openMeasurement(const Recording& r)
    {
        ScreenRig::popAll(core->window);
        if (!waitStackIdle())
            return nullptr;
        QObject* page = ScreenRig::openPage(core->window, QStringLiteral("MeasurementPage.qml"),
                                            { { "measurement", QVariant::fromValue<QObject*>(measurement(r)) } });
        if (!page || !waitStackIdle())
            return nullptr;
        QTest::qWait(100);
        return page;
    }

    QObject* plotPage() const
    {
        QObject* s = stack();
        QObject* page = s ? s->property("currentItem").value<QObject*>() : nullptr;
        return page && page->objectName() == QLatin1String("plotPage") ? page : nullptr;
    }

    static QObject* chartItemOf(QObject* plotPage)
    {
        QObject* loader = plotPage ? ScreenRig::find(plotPage, QStringLiteral("plotPage_chart")) : nullptr;
        return loader ? loader->property("item").value<QObject*>() : nullptr;
    }

    // Opens the recording's plot page once and notes its series' points, colours and the chart's
    // place on the screen.
    bool notePlotPage(const Recording& r)
    {
        QObject* page = openMeasurement(r);
        if (!page || !ScreenRig::click(page, QStringLiteral("measurementPage_plot_1")))
            return false;
        // The page comes once the window's busy mark is shown.
        QObject* plot = nullptr;
        (void)QTest::qWaitFor([this, &plot] { return (plot = plotPage()) != nullptr; }, 30000);
        QObject* chart = chartItemOf(plot);
        if (!chart || !QTest::qWaitFor([plot] { return !plot->property("busy").toBool(); }, 600000)
            || !waitStackIdle())
            return false;
        const QList<QXYSeries*> lines = linesOf(chart);
        if (lines.size() != 3)
            return false;
        Shown& shown = pages[r.id];
        for (QXYSeries* line : lines)
            shown.points.append(line->pointsVector());
        shown.colours = coloursOf(lines);
        shown.area = screenRectOf(qobject_cast<QQuickItem*>(chart));
        shown.openGL = lines.first()->useOpenGL();
        if (!noteLook(QStringLiteral("page-%1").arg(r.samples), chart, shown.area, &shown.look))
            return false;
        ScreenRig::popAll(core->window);
        return waitStackIdle();
    }

    // The final look of a chart on the screen: a grab of it once settled, in a file the watcher reads,
    // and its plot area within it.
    struct Look
    {
        QString file;
        QRect plot;
    };

    bool noteLook(const QString& name, QObject* chart, const QRect& area, Look* look)
    {
        QTest::qWait(500);
        look->file = folder.filePath(name + QStringLiteral(".png"));
        // Lines drawn with OpenGL reach a pixel or two beyond the plot area.
        look->plot = chart->property("plotArea").toRectF().toAlignedRect().adjusted(-3, -3, 3, 3);
        return ScreenWatch::grab(area).save(look->file);
    }

    struct Shown
    {
        QVector<QVector<QPointF>> points;
        QList<QColor> colours;
        QRect area;
        bool openGL = false;
        Look look;
    };

    ScreenWatch watch;
    QTemporaryDir folder;
    BenchStorage storage { QStringLiteral("Data") };
    QScopedPointer<CoreScreens> core;
    QScopedPointer<QQuickWindow> baselineWindow;
    QMap<quint64, Shown> pages;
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

void BM_Baseline(benchmark::State& state, const Recording& r, bool openGL)
{
    PlotHost& host = *g_host;
    if (!host.ready) {
        state.SkipWithError("the program or the baseline chart is not ready");
        return;
    }
    host.baselineWindow->show();
    host.baselineWindow->raise();
    const auto hide = qScopeGuard([&host] { host.baselineWindow->hide(); });
    if (!QTest::qWaitForWindowExposed(host.baselineWindow.data(), 30000)) {
        state.SkipWithError("the baseline window is not shown");
        return;
    }
    auto* chart = qobject_cast<QQuickItem*>(ScreenRig::find(host.baselineWindow.data(), QStringLiteral("baselineChart")));
    auto* axisX = chart ? qobject_cast<QValueAxis*>(chart->property("xAxis").value<QObject*>()) : nullptr;
    auto* axisY = chart ? qobject_cast<QValueAxis*>(chart->property("yAxis").value<QObject*>()) : nullptr;
    const QList<QXYSeries*> lines = chart ? linesOf(chart, "lines") : QList<QXYSeries*>();
    if (!axisX || !axisY || lines.size() != 3) {
        state.SkipWithError("the baseline chart lacks its series or axes");
        return;
    }
    const PlotHost::Shown& shown = host.pages.value(r.id);
    QRectF bounds;
    for (const QVector<QPointF>& line : shown.points)
        bounds = bounds.united(PlotLineBuilder::bounds(line));
    if (openGL && host.baselineWindow->rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL) {
        state.SkipWithError("the screens are not drawn with OpenGL");
        return;
    }
    for (QXYSeries* line : lines)
        line->setUseOpenGL(openGL);
    const auto fill = [&] {
        for (int i = 0; i < 3; ++i)
            lines.at(i)->replace(shown.points.at(i));
        axisX->setRange(bounds.left(), bounds.right());
        axisY->setRange(bounds.top(), bounds.bottom());
    };
    // Its final look, from a fill before the timed ones.
    PlotHost::Look look;
    fill();
    if (!host.noteLook(QStringLiteral("baseline-%1-%2").arg(r.samples).arg(openGL), chart, screenRectOf(chart), &look)) {
        state.SkipWithError("the baseline chart's look was not noted");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        for (QXYSeries* line : lines)
            line->clear();
        QTest::qWait(150);
        if (!host.watch.arm(screenRectOf(chart), coloursOf(lines), look.file, look.plot)) {
            state.SkipWithError("the screen watcher did not start");
            return;
        }
        const qint64 start = ScreenWatchClock::nowNs();
        fill();
        const qint64 seen = host.watch.seen(70000);
        if (seen < 0) {
            state.SkipWithError("no grab showed the chart");
            return;
        }
        const double seconds = double(seen - start) / 1e9;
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
    host.core->window->raise();
    const PlotHost::Shown& shown = host.pages.value(r.id);
    std::vector<double> ms;
    for (auto _ : state) {
        QObject* page = host.openMeasurement(r);
        QObject* button = page ? ScreenRig::find(page, QStringLiteral("measurementPage_plot_1")) : nullptr;
        if (!button) {
            state.SkipWithError("no measurement page with the preset");
            return;
        }
        if (!host.watch.arm(shown.area, shown.colours, shown.look.file, shown.look.plot)) {
            state.SkipWithError("the screen watcher did not start");
            return;
        }
        const qint64 start = ScreenWatchClock::nowNs();
        ScreenRig::click(button);
        const qint64 seen = host.watch.seen(70000);
        if (seen < 0) {
            state.SkipWithError("no grab showed the chart");
            return;
        }
        const double seconds = double(seen - start) / 1e9;
        state.SetIterationTime(seconds);
        ms.push_back(seconds * 1000);
        QObject* plot = host.plotPage();
        (void)QTest::qWaitFor([plot] { return plot && !plot->property("busy").toBool(); }, 60000);
    }
    reportMedian(state, ms);
    ScreenRig::popAll(host.core->window);
    host.waitStackIdle();
}

const char* const kNames[] = {
    "BM_Baseline/62s_painted/iterations:7/manual_time",  "BM_Baseline/62s_opengl/iterations:7/manual_time",
    "BM_PlotPageClick/62s/iterations:7/manual_time",     "BM_Baseline/hour_painted/iterations:7/manual_time",
    "BM_Baseline/hour_opengl/iterations:7/manual_time",  "BM_PlotPageClick/hour/iterations:7/manual_time",
};

void printSummary(const RatioReporter::Rates& rates)
{
    const PlotHost* host = g_host;
    const bool openGL = host && host->core && host->core->window
                        && host->core->window->rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL;
    std::printf("Click to the first grab of the screen with the chart's lines under their final axes (3 acceleration "
                "tracks at 100 Hz), "
                "medians; renderer %s:\n",
                openGL ? "OpenGL" : "software");
    for (int i = 0; i < 6; i += 3) {
        const Recording& r = i == 0 ? kShort : kHour;
        const PlotHost::Shown shown = host ? host->pages.value(r.id) : PlotHost::Shown();
        const double painted = rates[kNames[i]];
        const double drawn = rates[kNames[i + 1]];
        const double page = rates[kNames[i + 2]];
        // Beside the bare chart that draws its lines as the page's do.
        const double baseline = shown.openGL ? drawn : painted;
        const double ratio = baseline > 0 ? page / baseline : 0.0;
        std::printf("  %-5s %5d points a series: bare chart %6.1f ms painted, %6.1f ms OpenGL; plot page (lines %s) "
                    "%6.1f ms = %5.2fx (goal <= 2x: %s)\n",
                    i == 0 ? "62 s," : "hour,", shown.points.value(0).size(), painted, drawn,
                    shown.openGL ? "OpenGL" : "painted", page, ratio,
                    page > 0 && baseline > 0 && ratio <= 2.0 ? "met" : "MISSED");
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_Baseline, 62s_painted, kShort, false)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Baseline, 62s_opengl, kShort, true)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlotPageClick, 62s, kShort)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Baseline, hour_painted, kHour, false)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Baseline, hour_opengl, kHour, true)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PlotPageClick, hour, kHour)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], ScreenWatch::kWatcherFlag) == 0)
        return ScreenWatch::runWatcher(argc, argv);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_host = new PlotHost;
    RatioReporter reporter(std::string("median ms"), printSummary);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    delete g_host;
    g_host = nullptr;
    return 0;
}
