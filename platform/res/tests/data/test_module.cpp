// A module for the resource tests: something to load, with or without a container.
extern "C" __attribute__((visibility("default"))) int res_test_module_answer() { return 42; }
