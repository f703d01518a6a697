#pragma once
// Prints the runs as usual, keeps one rate counter of each benchmark, and after the last run
// hands them to a summary that prints the ratios of the run. Plain C++, so that benchmarks
// without Qt use it too.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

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
        : m_counter(std::move(counter))
        , m_summary(std::move(summary))
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const auto it = run.counters.find(m_counter);
            if (it != run.counters.end())
                m_rates.set(run.benchmark_name(), it->second);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        m_summary(m_rates);
    }

private:
    std::string m_counter;
    Summary m_summary;
    Rates m_rates;
};
