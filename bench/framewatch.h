#pragma once
// What the frame benchmarks share: an endless animation put into the program's main window and the
// intervals between the window's frames (frameSwapped), noted from a chosen moment, with the median,
// 99th percentile and largest of them as a run's counters, the program they run on, the idle run to
// compare with, and a reporter that keeps those figures per run for the closing summary.
#include "benchstorage.h"
#include "corescreens.h"
#include "ratioreporter.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlEngine>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class FrameWatch
{
public:
    // Puts the animation into the window and starts noting its frames; false when it cannot.
    bool attach(CoreScreens& core)
    {
        QQmlComponent spinner(core.varnel->guiManager()->engine());
        spinner.setData("import QtQuick 2.15\n"
                        "Rectangle { width: 120; height: 120; x: 400; y: 300; color: \"#00796B\"\n"
                        "  RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite } }",
                        QUrl());
        auto* item = qobject_cast<QQuickItem*>(spinner.create());
        if (!item) {
            std::fprintf(stderr, "no animation: %s\n", qPrintable(spinner.errorString()));
            return false;
        }
        item->setParentItem(core.window->contentItem());
        QObject::connect(core.window, &QQuickWindow::frameSwapped, core.window, [this] {
            QMutexLocker lock(&m_mutex);
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last >= 0)
                m_intervals.push_back(double(now - m_last) / 1e6);
            m_last = now;
        }, Qt::DirectConnection);
        m_clock.start();
        return true;
    }

    void startNoting()
    {
        QMutexLocker lock(&m_mutex);
        m_intervals.clear();
        m_last = -1;
    }

    // The intervals since startNoting, in milliseconds, ascending.
    std::vector<double> noted()
    {
        QMutexLocker lock(&m_mutex);
        std::vector<double> sorted = m_intervals;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }

    // The run's counters from the noted intervals; false (the run skipped) when too few were drawn.
    bool report(benchmark::State& state)
    {
        const std::vector<double> intervals = noted();
        if (intervals.size() < 10) {
            state.SkipWithError("the window drew too few frames");
            return false;
        }
        state.counters["p50 frame ms"] = intervals.at(intervals.size() / 2);
        state.counters["p99 frame ms"] = intervals.at(size_t(double(intervals.size() - 1) * 0.99));
        state.counters["max frame ms"] = intervals.back();
        state.counters["frames"] = double(intervals.size());
        return true;
    }

private:
    QElapsedTimer m_clock;
    QMutex m_mutex;
    std::vector<double> m_intervals;
    qint64 m_last = -1;
};

// The program of an edition with its window and the animation in it, in a storage root of its own:
// what each frame benchmark's host starts from, before it adds the work to watch.
struct FrameProgram
{
    explicit FrameProgram(int edition)
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\nvn.*.warning=false"));
        core.reset(new CoreScreens(edition));
        if (!core->window)
            std::fprintf(stderr, "no main window\n");
        shown = core->window && frames.attach(*core);
    }

    BenchStorage storage { QStringLiteral("Data") };
    QScopedPointer<CoreScreens> core;
    FrameWatch frames;
    // The window and its animation are there.
    bool shown = false;
    // The host's work is set up too.
    bool ready = false;
    // How long the busy run took, once it ran.
    double busySeconds = 0;
};

// The animation alone, as long as the busy run took and `extraMs` more (5 s before it ran).
inline void noteIdleFrames(benchmark::State& state, FrameProgram& program, int extraMs, const char* notReady)
{
    if (!program.ready) {
        state.SkipWithError(notReady);
        return;
    }
    for (auto _ : state) {
        program.frames.startNoting();
        QTest::qWait(program.busySeconds > 0 ? int(program.busySeconds * 1000) + extraMs : 5000);
        if (!program.frames.report(state))
            return;
    }
}

// The frame figures of one run.
struct FrameFigures
{
    double p50 = 0, p99 = 0, max = 0;
};

// Keeps each run's frame figures under the run's name, then reports as RatioReporter does.
class FrameReporter : public RatioReporter
{
public:
    using RatioReporter::RatioReporter;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            FrameFigures& f = figures()[run.benchmark_name()];
            const auto value = [&run](const char* name) {
                const auto it = run.counters.find(name);
                return it == run.counters.end() ? 0.0 : double(it->second);
            };
            f.p50 = value("p50 frame ms");
            f.p99 = value("p99 frame ms");
            f.max = value("max frame ms");
        }
        RatioReporter::ReportRuns(runs);
    }
    static std::map<std::string, FrameFigures>& figures()
    {
        static std::map<std::string, FrameFigures> byRun;
        return byRun;
    }
};

// The idle run's figures, the busy run's and their ratios, under a heading.
inline void printFrameSummary(const char* heading, const char* busyName, const std::string& idleRun,
                              const std::string& busyRun)
{
    const FrameFigures idle = FrameReporter::figures()[idleRun];
    const FrameFigures busy = FrameReporter::figures()[busyRun];
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("%s:\n"
                "  idle:             p50 %.1f ms, p99 %.1f ms, max %.1f ms\n"
                "  %-17s p50 %.1f ms, p99 %.1f ms, max %.1f ms\n"
                "  ratio:            p50 %.2fx, p99 %.2fx, max %.2fx\n",
                heading, idle.p50, idle.p99, idle.max, busyName, busy.p50, busy.p99, busy.max,
                ratio(busy.p50, idle.p50), ratio(busy.p99, idle.p99), ratio(busy.max, idle.max));
}

// The main of a frame benchmark: the host made inside the application's life and gone before it,
// the runs reported with their frame figures for the summary.
template<typename Host>
int runFrameBenchmarks(int argc, char** argv, Host*& host, RatioReporter::Summary summary)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    host = new Host;
    FrameReporter reporter(std::string("p99 frame ms"), std::move(summary));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    delete host;
    host = nullptr;
    return 0;
}
