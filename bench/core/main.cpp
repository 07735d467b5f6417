// Runner of core_bench: the benchmarks of the other files, named "<case>/<variant>", then the
// ratios of our variants to the peers (bench/common/ratios.h).

#include "ratios.h"

int main(int argc, char** argv)
{
    return lumisel::bench::runWithRatios(argc, argv);
}
