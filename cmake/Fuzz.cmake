# libFuzzer targets of the readers of outside data. Only clang has libFuzzer, so both helpers
# do nothing with another compiler, and nothing when LUMISEL_FUZZ is off (the test build).
# Configure the fuzzing tree with the sanitizers on, so that
# every run is checked by the address, leak and undefined-behaviour sanitizers too
# (scripts/fuzz does this and runs every target):
#   cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang-14 \
#         -DCMAKE_CXX_COMPILER=clang++-14 -DLUMISEL_SANITIZE=ON
# A target NAME_fuzz lives in a fuzz/ folder beside the code it reads, with its seed corpus in
# fuzz/corpus/NAME/.
include_guard(GLOBAL)

# lumisel_fuzz_instrument(<library> [NO_COMPARE_TRACING])
# Coverage instrumentation for a library under test, so the fuzzer can steer through it.
# NO_COMPARE_TRACING keeps the edge coverage but leaves out the tracing of each comparison:
# for signal code, whose loops compare counters and samples millions of times an input, that
# tracing costs more than half the run and tells the fuzzer nothing about the input's bytes.
function(lumisel_fuzz_instrument library)
    cmake_parse_arguments(I "NO_COMPARE_TRACING" "" "" ${ARGN})
    if(LUMISEL_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES Clang)
        target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link)
        if(I_NO_COMPARE_TRACING)
            target_compile_options(${library} PRIVATE -fno-sanitize-coverage=trace-cmp)
        endif()
    endif()
endfunction()

# lumisel_fuzz(<name> SOURCES src... LIBS libs...)
# A fuzz target in build/bin, linked with libFuzzer's main and the sanitizers.
function(lumisel_fuzz name)
    cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
    if(NOT LUMISEL_FUZZ OR NOT CMAKE_CXX_COMPILER_ID MATCHES Clang)
        return()
    endif()
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
endfunction()
