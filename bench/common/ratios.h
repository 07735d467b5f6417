#pragma once
// The runner that every benchmark program ends with. Benchmarks are named "<case>/<variant>":
// a variant that begins with "ours" measures our code, any other variant a peer doing the
// same work in the same run. After Google Benchmark's own report it prints one row per pair
// of an "ours" variant and a peer of the same case: the CPU time per iteration of each, the
// median of the repetitions (or the one run without repetitions), and their ratio ours / peer
// (below 1 is faster than the peer). A case with no peer gets a row with our figure alone.
// A user counter of an "ours" variant whose name ends in "_ms" is a figure of its own (a
// latency, a CPU time over a span): it gets a row "<case> <counter>" with the value alone, the
// median of the repetitions, or their maximum for a counter whose name begins with "max"; such
// a benchmark's time gets no row.
//
// The same rows go as tab-separated lines (program, measure, our seconds, the peer's seconds,
// ratio) to the file named by --ratio_table=FILE, appended, for scripts/bench.

namespace lumisel::bench {

// Initialises Google Benchmark from the arguments, runs what they select and prints the
// ratios; the answer is main's.
int runWithRatios(int argc, char** argv);

}  // namespace lumisel::bench
