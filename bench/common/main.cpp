// The main routine of the benchmark programs that have no other: the benchmarks of the
// program's files, named "<case>/<variant>", then their ratios to the peers (ratios.h).

#include "ratios.h"

int main(int argc, char** argv)
{
    return lumisel::bench::runWithRatios(argc, argv);
}
