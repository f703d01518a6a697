// The main of a benchmark of Qt code: an application object, debug and info logging off, the
// benchmarks run and their rates handed to a summary of ratios.
#pragma once

#include "ratioreporter.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

// counters: the rate counters the summary compares, the first one each benchmark has (see
// RatioReporter).
inline int runQtBenchmarks(int argc, char** argv, RatioReporter::Summary summary,
                           const std::vector<std::string>& counters)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(counters, std::move(summary));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}

inline int runQtBenchmarks(int argc, char** argv, RatioReporter::Summary summary,
                           const std::string& counter = "items_per_second")
{
    return runQtBenchmarks(argc, argv, std::move(summary), std::vector<std::string>{ counter });
}
