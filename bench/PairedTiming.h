#pragma once
// Two sides of a comparison timed in turns in one loop: each iteration runs both, the order
// swapped every iteration, and the ratio is taken pair by pair, so a change in the machine's
// speed during the run moves both sides of a pair alike. The figures are medians over pairs,
// by the wall clock and by this thread's CPU time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace vesk::bench {

struct Elapsed {
    double wallMs = 0;
    double cpuMs = 0;
};

// Times work by the wall clock and by this thread's CPU clock.
template <class F> Elapsed timed(F&& work) {
    const auto now = [](clockid_t clock) {
        timespec t{};
        clock_gettime(clock, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    const double wall = now(CLOCK_MONOTONIC);
    const double cpu = now(CLOCK_THREAD_CPUTIME_ID);
    work();
    return Elapsed{now(CLOCK_MONOTONIC) - wall, now(CLOCK_THREAD_CPUTIME_ID) - cpu};
}

inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The pairs of one benchmark run: a baseline and any number of sides measured against it.
class Pairs {
public:
    void add(const std::string& side, Elapsed elapsed) { m_sides[side].push_back(elapsed); }

    // Reports each side's median time and, for every side but the baseline, the median of its
    // pairs' ratios to the baseline, by wall clock ("<side>_ratio") and CPU ("<side>_cpu_ratio").
    void report(benchmark::State& state, const std::string& baseline) const {
        const auto base = m_sides.find(baseline);
        for (const auto& [side, times] : m_sides) {
            std::vector<double> wall;
            for (const Elapsed& e : times)
                wall.push_back(e.wallMs);
            state.counters[side + "_ms"] = median(wall);
            if (side == baseline || base == m_sides.end())
                continue;
            std::vector<double> ratios;
            std::vector<double> cpuRatios;
            for (std::size_t i = 0; i < times.size() && i < base->second.size(); ++i) {
                if (base->second[i].wallMs > 0)
                    ratios.push_back(times[i].wallMs / base->second[i].wallMs);
                if (base->second[i].cpuMs > 0)
                    cpuRatios.push_back(times[i].cpuMs / base->second[i].cpuMs);
            }
            state.counters[side + "_ratio"] = median(ratios);
            state.counters[side + "_cpu_ratio"] = median(cpuRatios);
        }
    }

private:
    std::map<std::string, std::vector<Elapsed>> m_sides;
};

// Keeps the counters of each benchmark's last run (or its "median" aggregate when repeated),
// for a summary after the run.
class CounterReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median") {
                auto& kept = counters[run.run_name.function_name];
                for (const auto& [name, counter] : run.counters)
                    kept[name] = counter.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double value(const std::string& benchmark, const std::string& counter) const {
        const auto b = counters.find(benchmark);
        if (b == counters.end())
            return 0;
        const auto c = b->second.find(counter);
        return c == b->second.end() ? 0 : c->second;
    }
    std::map<std::string, std::map<std::string, double>> counters;
};

} // namespace vesk::bench
