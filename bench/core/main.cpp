// Runner of core_bench. Benchmarks are named "<case>/<variant>": a variant that begins with
// "ours" measures our code, any other variant a peer doing the same work. After the usual
// report, every "ours" variant of a case is printed against every peer of that case as the
// ratio of their CPU times per iteration (ours / peer: below 1 is faster than the peer), the
// medians when the run has repetitions.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median, reported after the single runs, replaces them.
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if ((run.run_type != Run::RT_Iteration && !median) || run.error_occurred)
                continue;
            const std::string name = run.run_name.function_name;
            const std::size_t slash = name.find('/');
            if (slash == std::string::npos)
                continue;
            cases_[name.substr(0, slash)][name.substr(slash + 1)] = run.GetAdjustedCPUTime();
        }
    }

    void printRatios() const
    {
        std::printf("\n%-22s %-16s %-26s %8s\n", "case", "ours", "peer", "ratio");
        for (const auto& [name, variants] : cases_) {
            for (const auto& [ours, oursTime] : variants) {
                if (ours.rfind("ours", 0) != 0)
                    continue;
                for (const auto& [peer, peerTime] : variants) {
                    if (peer.rfind("ours", 0) == 0 || peerTime <= 0)
                        continue;
                    std::printf("%-22s %-16s %-26s %8.2f\n", name.c_str(), ours.c_str(),
                                peer.c_str(), oursTime / peerTime);
                }
            }
        }
    }

private:
    // case -> variant -> CPU time per iteration (in the benchmark's own unit, the same for
    // every variant of a case)
    std::map<std::string, std::map<std::string, double>> cases_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
