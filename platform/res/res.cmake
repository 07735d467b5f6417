# Fixtures of the resource tests, built by lrescc at build time: a module with an embedded
# container, the same module without one, and the test program's own container.
include("${PROJECT_SOURCE_DIR}/tools/lrescc/LresCompile.cmake")
if(TARGET platform_res_tests)
    set(res_data "${CMAKE_CURRENT_SOURCE_DIR}/res/tests/data")
    add_library(res_test_module MODULE "${res_data}/test_module.cpp")
    add_library(res_test_bare_module MODULE "${res_data}/test_module.cpp")
    set_target_properties(res_test_module res_test_bare_module PROPERTIES
        PREFIX "" LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
    lumisel_resources(res_test_module SOURCE "${res_data}/test_module.lrs")
    lumisel_resources(platform_res_tests SOURCE "${res_data}/test_program.lrs")
    target_link_libraries(platform_res_tests PRIVATE lrescc_core PNG::PNG ${CMAKE_DL_LIBS})
    target_compile_definitions(platform_res_tests PRIVATE
        RES_TEST_MODULE="$<TARGET_FILE:res_test_module>"
        RES_TEST_BARE_MODULE="$<TARGET_FILE:res_test_bare_module>")
    add_dependencies(platform_res_tests res_test_module res_test_bare_module)
endif()
