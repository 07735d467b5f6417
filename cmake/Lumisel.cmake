# Helpers shared by every folder's CMakeLists.

# lumisel_test(<name> [LIBS libs...] [DIR dir])
# One test program per folder: every tests/*.cpp of DIR (default: the current folder's
# tests/), linked with GoogleTest and LIBS, each test case registered with ctest.
function(lumisel_test name)
    cmake_parse_arguments(T "" "DIR" "LIBS" ${ARGN})
    if(NOT LUMISEL_TESTS)
        return()
    endif()
    if(NOT T_DIR)
        set(T_DIR "${CMAKE_CURRENT_SOURCE_DIR}/tests")
    endif()
    file(GLOB sources CONFIGURE_DEPENDS "${T_DIR}/*.cpp")
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
    target_compile_definitions(${name} PRIVATE LUMISEL_TEST_DATA="${T_DIR}/data")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 120)
endfunction()
