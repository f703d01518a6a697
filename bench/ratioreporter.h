#pragma once
// Prints the runs as usual, keeps one rate counter of each benchmark, and after the last run
// hands them to a summary that prints the ratios of the run. Plain C++, so that benchmarks
// without Qt use it too.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // The rates by benchmark name; a benchmark that did not run reads as 0.
    class Rates
    {
    public:
        double operator[](const std::string& name) const
        {
            const auto it = m_values.find(name);
            return it == m_values.end() ? 0.0 : it->second;
        }
        void set(const std::string& name, double value) { m_values[name] = value; }

    private:
        std::map<std::string, double> m_values;
    };
    using Summary = std::function<void(const Rates&)>;

    // counter: "items_per_second", "bytes_per_second" or a rate counter of the benchmarks.
    RatioReporter(std::string counter, Summary summary)
        : RatioReporter(std::vector<std::string>{std::move(counter)}, std::move(summary))
    {
    }

    // Benchmarks of different units in one program: each run keeps the first of these counters
    // it has.
    RatioReporter(std::vector<std::string> counters, Summary summary)
        : m_counters(std::move(counters))
        , m_summary(std::move(summary))
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            for (const std::string& counter : m_counters) {
                const auto it = run.counters.find(counter);
                if (it != run.counters.end()) {
                    m_rates.set(run.benchmark_name(), it->second);
                    break;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        m_summary(m_rates);
    }

private:
    std::vector<std::string> m_counters;
    Summary m_summary;
    Rates m_rates;
};
