/*
 * Holds the program's one call table; a reset restores its defaults.
 */
#include "mixer/operator_graph_calls.h"

OperatorGraphCalls operator_graph_calls;

void reset_operator_graph_calls() { operator_graph_calls = OperatorGraphCalls{}; }
