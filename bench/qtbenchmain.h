// The main of a benchmark of Qt code: an application object, debug and info logging off, the
// benchmarks run and their rates handed to a summary of ratios.
#pragma once

#include "ratioreporter.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

// counter: the rate counter the summary compares (see RatioReporter).
inline int runQtBenchmarks(int argc, char** argv, RatioReporter::Summary summary,
                           const std::string& counter = "items_per_second")
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(counter, std::move(summary));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
