// The main of a benchmark of Qt code: an application object, debug and info logging off, the
// benchmarks run and their rates handed to a summary of ratios.
#pragma once

#include "ratioreporter.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

inline int runQtBenchmarks(int argc, char** argv, RatioReporter::Summary summary)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter("items_per_second", std::move(summary));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
