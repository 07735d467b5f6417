# Run by cmake -P after a test program is linked: lists the program's test suites
# (--gtest_list_tests) and writes OUT, a ctest script that registers one ctest entry per
# suite (--gtest_filter=<suite>.*). Inputs: EXE, PREFIX (the ctest name's prefix), OUT,
# WORKING_DIR, TIMEOUT, SERIAL (suites that run alone, separated by commas).
cmake_policy(SET CMP0057 NEW)
string(REPLACE "," ";" SERIAL "${SERIAL}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env ASAN_OPTIONS=detect_leaks=0
                        "${EXE}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result
                TIMEOUT 60)
if(NOT result EQUAL 0)
    file(REMOVE "${OUT}")
    message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
endif()
# Brackets would keep list() from splitting; suite names never hold one.
string(REPLACE "[" "(" listing "${listing}")
string(REPLACE "]" ")" listing "${listing}")
string(REPLACE ";" "," listing "${listing}")
string(REGEX REPLACE "\r?\n" ";" lines "${listing}")
set(script "# Written by LumiselTestSuites.cmake from ${EXE} --gtest_list_tests.\n")
set(count 0)
foreach(line IN LISTS lines)
    # A suite line: "Suite." or "Prefix/Suite/0.  # TypeParam = int"; cases are indented.
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( +#.*)?$")
        set(suite "${CMAKE_MATCH_1}")
        set(name "${PREFIX}${suite}")
        set(serial "")
        if(suite IN_LIST SERIAL)
            set(serial " RUN_SERIAL TRUE")
        endif()
        string(APPEND script
            "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
            "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==]"
            " TIMEOUT ${TIMEOUT}${serial})\n")
        math(EXPR count "${count} + 1")
    endif()
endforeach()
if(count EQUAL 0)
    message(FATAL_ERROR "${EXE} lists no test suite:\n${listing}")
endif()
file(WRITE "${OUT}.tmp" "${script}")
file(RENAME "${OUT}.tmp" "${OUT}")
