#include "ratios.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace lumisel::bench {

namespace {

// The CPU times of one benchmark: one per repetition, and the median that the library
// computed (the only figure there is when only aggregates are reported).
struct Times {
    bool wall = false;         // real time, not CPU time
    bool manual = false;       // the benchmark's own measure
    std::vector<double> runs;  // seconds per iteration
    double median = -1;
    // Counters whose names end in "_ms": each repetition's value, or the library's aggregate.
    std::map<std::string, std::vector<double>> figureRuns;
    std::map<std::string, double> figureAggregate;
};

struct Figure {
    double seconds = -1;
    bool wall = false;    // real or manual time
    bool manual = false;  // the benchmark's own measure
};

const char* clockName(const Figure& f) { return f.manual ? "manual" : f.wall ? "wall" : "cpu"; }

bool isFigure(const std::string& counter)
{
    return counter.size() > 3 && counter.compare(counter.size() - 3, 3, "_ms") == 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A benchmark that measures real or manual time (its name says so) is a wall-clock figure:
// its process's CPU time would leave out what it waits for or what a child process does. One
// that measures the process's CPU time ("process_time" alone) is a CPU figure of every thread.
bool wallClock(const benchmark::BenchmarkReporter::Run& run)
{
    const std::string& type = run.run_name.time_type;
    return type.find("real_time") != std::string::npos || type.find("manual_time") != std::string::npos;
}
bool manualTime(const benchmark::BenchmarkReporter::Run& run)
{
    return run.run_name.time_type.find("manual_time") != std::string::npos;
}

double seconds(const benchmark::BenchmarkReporter::Run& run)
{
    const double t = wallClock(run) ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
    return t / benchmark::GetTimeUnitMultiplier(run.time_unit);
}

// A run's name without how long or how often it was measured, which a benchmark may set for
// itself: the same case and variant keep the same row.
std::string measureName(const benchmark::BenchmarkReporter::Run& run)
{
    benchmark::BenchmarkName name = run.run_name;
    name.min_time.clear();
    name.min_warmup_time.clear();
    name.repetitions.clear();
    name.iterations.clear();
    name.time_type.clear();
    return name.str();
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            Times& times = times_[measureName(run)];
            times.wall = wallClock(run);
            times.manual = manualTime(run);
            const bool maxima = run.aggregate_name == "max";
            if (run.run_type == Run::RT_Iteration)
                times.runs.push_back(seconds(run));
            else if (run.aggregate_name == "median")
                times.median = seconds(run);
            for (const auto& [counter, value] : run.counters) {
                if (!isFigure(counter))
                    continue;
                if (run.run_type == Run::RT_Iteration)
                    times.figureRuns[counter].push_back(value);
                else if (run.aggregate_name == "median" || maxima)
                    if (maxima == (counter.rfind("max", 0) == 0))
                        times.figureAggregate[counter] = value;
            }
        }
    }

    // name -> seconds per iteration: the median of the repetitions seen, else the library's.
    std::map<std::string, Figure> medians() const
    {
        std::map<std::string, Figure> out;
        for (const auto& [name, times] : times_) {
            if (!times.figureRuns.empty() || !times.figureAggregate.empty())
                continue;   // its figures stand for it
            if (!times.runs.empty())
                out[name] = {median(times.runs), times.wall, times.manual};
            else if (times.median >= 0)
                out[name] = {times.median, times.wall, times.manual};
        }
        return out;
    }

    // "<case> <counter>" -> the figure in seconds, for the "ours" variants.
    std::map<std::string, double> figures() const
    {
        std::map<std::string, double> out;
        for (const auto& [name, times] : times_) {
            const std::size_t slash = name.find('/');
            if (slash == std::string::npos || name.compare(slash + 1, 4, "ours") != 0)
                continue;
            auto put = [&](const std::string& counter, double ms) {
                out[name.substr(0, slash) + " " + counter.substr(0, counter.size() - 3)] = ms / 1e3;
            };
            for (const auto& [counter, runs] : times.figureRuns)
                put(counter, counter.rfind("max", 0) == 0 ? *std::max_element(runs.begin(), runs.end()) : median(runs));
            for (const auto& [counter, value] : times.figureAggregate)
                if (!times.figureRuns.count(counter))
                    put(counter, value);
        }
        return out;
    }

private:
    std::map<std::string, Times> times_;
};

std::string format(double s)
{
    char text[32];
    if (s < 1e-6)
        std::snprintf(text, sizeof text, "%.1f ns", s * 1e9);
    else if (s < 1e-3)
        std::snprintf(text, sizeof text, "%.2f us", s * 1e6);
    else if (s < 1)
        std::snprintf(text, sizeof text, "%.3f ms", s * 1e3);
    else
        std::snprintf(text, sizeof text, "%.3f s", s);
    return text;
}

// Two decimals; a ratio below 0.01 keeps two significant digits instead of showing 0.00.
std::string formatRatio(double ratio)
{
    char text[32];
    std::snprintf(text, sizeof text, ratio < 0.01 ? "%.2g" : "%.2f", ratio);
    return text;
}

struct Row {
    std::string measure;
    double ours;
    double peer;  // < 0: no peer
    const char* clock;  // "cpu" or "wall"
};

// A variant named "note_..." is a peer that does other work than ours: its figure is shown on
// a row of its own, beside ours for reference, never as a ratio.
bool isNote(const std::string& variant) { return variant.rfind("note_", 0) == 0; }

std::vector<Row> rows(const std::map<std::string, Figure>& medians)
{
    // case -> variant -> figure, in the order of the names
    std::map<std::string, std::map<std::string, Figure>> cases;
    for (const auto& [name, f] : medians) {
        const std::size_t slash = name.find('/');
        if (slash == std::string::npos)
            continue;
        cases[name.substr(0, slash)][name.substr(slash + 1)] = f;
    }
    std::vector<Row> out;
    for (const auto& [name, variants] : cases) {
        for (const auto& [ours, oursFigure] : variants) {
            if (ours.rfind("ours", 0) != 0)
                continue;
            const std::string label = ours == "ours" ? name : name + " " + ours;
            const char* clock = clockName(oursFigure);
            bool peered = false;
            for (const auto& [peer, peerFigure] : variants) {
                if (peer.rfind("ours", 0) == 0 || isNote(peer) || peerFigure.seconds <= 0)
                    continue;
                if (peerFigure.wall != oursFigure.wall || peerFigure.manual != oursFigure.manual) {
                    // one clock against another would be no ratio at all
                    out.push_back({label + " vs " + peer + " (other clock)", oursFigure.seconds, -1, clock});
                    continue;
                }
                out.push_back({label + " vs " + peer, oursFigure.seconds, peerFigure.seconds, clock});
                peered = true;
            }
            if (!peered)
                out.push_back({label, oursFigure.seconds, -1, clock});
        }
        for (const auto& [peer, peerFigure] : variants)
            if (isNote(peer) && peerFigure.seconds > 0)
                out.push_back({name + " " + peer.substr(5) + " (note, other work)", peerFigure.seconds, -1,
                               clockName(peerFigure)});
    }
    return out;
}

// Takes --ratio_table=FILE out of the arguments.
std::string takeTableArgument(int& argc, char** argv)
{
    static const char kFlag[] = "--ratio_table=";
    std::string file;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kFlag, sizeof kFlag - 1) == 0)
            file = argv[i] + sizeof kFlag - 1;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return file;
}

}  // namespace

int runWithRatios(int argc, char** argv)
{
    const std::string program = argc > 0 ? std::string(argv[0]).substr(std::string(argv[0]).rfind('/') + 1) : "";
    const std::string tableFile = takeTableArgument(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::vector<Row> table = rows(reporter.medians());
    for (const auto& [measure, s] : reporter.figures())
        table.push_back({measure, s, -1, "figure"});

    std::printf("\nTime per iteration (cpu: this process's CPU time; wall: real time), median of the "
                "repetitions; ratio ours / peer (below 1 is faster)\n");
    std::printf("%-60s %6s %12s %12s %8s\n", "measure", "clock", "ours", "peer", "ratio");
    for (const Row& row : table) {
        if (row.peer > 0)
            std::printf("%-60s %6s %12s %12s %8s\n", row.measure.c_str(), row.clock, format(row.ours).c_str(),
                        format(row.peer).c_str(), formatRatio(row.ours / row.peer).c_str());
        else
            std::printf("%-60s %6s %12s %12s %8s\n", row.measure.c_str(), row.clock, format(row.ours).c_str(), "-",
                        "-");
    }
    int status = 0;
    if (!tableFile.empty()) {
        if (FILE* out = std::fopen(tableFile.c_str(), "a")) {
            for (const Row& row : table)
                std::fprintf(out, "%s\t%s\t%s\t%.6g\t%.6g\t%.4f\n", program.c_str(), row.measure.c_str(), row.clock,
                             row.ours, row.peer, row.peer > 0 ? row.ours / row.peer : -1.0);
            std::fclose(out);
        } else {
            std::fprintf(stderr, "%s: cannot write %s\n", program.c_str(), tableFile.c_str());
            status = 1;
        }
    }
    benchmark::Shutdown();
    return status;
}

}  // namespace lumisel::bench
