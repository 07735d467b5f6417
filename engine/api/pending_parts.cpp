// Every unit that the open and close sequences call is built now; the programs that link
// this file (the library, the fuzz targets, the benchmarks) need nothing further from it.
#include "engine/api/pending_parts.h"
