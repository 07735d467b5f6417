# Helpers shared by every folder's CMakeLists.

include(${CMAKE_CURRENT_LIST_DIR}/../tools/lrescc/LresCompile.cmake)
set(LUMISEL_CMAKE_DIR "${CMAKE_CURRENT_LIST_DIR}")

# Seeds of the shuffled runs of lumisel_test(... SHUFFLED).
set(LUMISEL_SHUFFLE_SEEDS 1 2)

# lumisel_test(<name> [LIBS libs...] [DIR dir] [TOPIC_DIRS dirs...] [SHUFFLED] [SERIAL suites...])
# One test program per folder: every tests/*.cpp of DIR (default: the current folder's
# tests/) and of each TOPIC_DIRS folder (the tests of a folder's topic subfolders, which
# follow their units), linked with GoogleTest and LIBS. Each test suite is one ctest entry
# ("<name>:<Suite>", run as --gtest_filter=<Suite>.*), listed from the program after every
# link; a failing case is named in the program's output (ctest --output-on-failure).
# SHUFFLED adds an entry that runs the whole program in one process in its default order
# ("<name>:whole") and, per seed of LUMISEL_SHUFFLE_SEEDS, one in shuffled order
# ("<name>:shuffled:<seed>"): a test that leaves state behind for others, or needs theirs,
# fails there. SERIAL names suites that run on the real clock
# and so run alone, with no other test beside them (ctest's RUN_SERIAL).
function(lumisel_test name)
    cmake_parse_arguments(T "SHUFFLED" "DIR" "LIBS;SERIAL;TOPIC_DIRS" ${ARGN})
    if(NOT LUMISEL_TESTS)
        return()
    endif()
    if(NOT T_DIR)
        set(T_DIR "${CMAKE_CURRENT_SOURCE_DIR}/tests")
    endif()
    file(GLOB sources CONFIGURE_DEPENDS "${T_DIR}/*.cpp")
    if(T_TOPIC_DIRS)
        # In the order of their names, whatever their folder, as the unity batches had them
        # when the tests stood in one folder.
        set(keyed)
        foreach(dir IN LISTS T_TOPIC_DIRS)
            file(GLOB topic_sources CONFIGURE_DEPENDS "${dir}/*.cpp")
            list(APPEND sources ${topic_sources})
        endforeach()
        foreach(source IN LISTS sources)
            get_filename_component(file_name "${source}" NAME)
            list(APPEND keyed "${file_name}|${source}")
        endforeach()
        list(SORT keyed)
        list(TRANSFORM keyed REPLACE "^[^|]*\\|" "")
        set(sources ${keyed})
    endif()
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
    target_compile_definitions(${name} PRIVATE LUMISEL_TEST_DATA="${T_DIR}/data")
    # The test programs' own sources may get lighter optimisation than the code they test
    # (scripts/test: -Og for them, -O1 for the libraries); options given later win.
    if(LUMISEL_TEST_CXX_FLAGS)
        separate_arguments(test_flags UNIX_COMMAND "${LUMISEL_TEST_CXX_FLAGS}")
        target_compile_options(${name} PRIVATE ${test_flags})
    endif()
    set(suites "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
    string(REPLACE ";" "," serial "${T_SERIAL}")
    add_custom_command(TARGET ${name} POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -D "EXE=$<TARGET_FILE:${name}>" -D "PREFIX=${name}:"
                -D "OUT=${suites}" -D "WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}" -D TIMEOUT=300
                -D "SERIAL=${serial}"
                -P "${LUMISEL_CMAKE_DIR}/LumiselTestSuites.cmake"
        VERBATIM)
    set(include "${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake")
    file(WRITE "${include}"
        "if(EXISTS [==[${suites}]==])\n"
        "    include([==[${suites}]==])\n"
        "else()\n"
        "    add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])\n"
        "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include}")
    if(T_SHUFFLED)
        add_test(NAME "${name}:whole" COMMAND ${name})
        set_tests_properties("${name}:whole" PROPERTIES WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" TIMEOUT 300)
        foreach(seed IN LISTS LUMISEL_SHUFFLE_SEEDS)
            add_test(NAME "${name}:shuffled:${seed}" COMMAND ${name} --gtest_shuffle --gtest_random_seed=${seed})
            set_tests_properties("${name}:shuffled:${seed}" PROPERTIES
                WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" TIMEOUT 300)
        endforeach()
    endif()
endfunction()

# lumisel_module(<target> FILE_NAME <name with suffix> SOURCES src... [LIBS libs...]
#                [RESOURCES file.lrs [ARTWORK]] [FOLDER folder])
# A loadable module: an ELF shared object named exactly FILE_NAME ("dravmme.dll", no "lib"),
# built with hidden visibility (exports are marked with LUMISEL_EXPORT), without unique
# symbols (g++ would otherwise keep a module with inline statics mapped after its last
# free), bound to its own symbols first, and without contracted floating point. It goes into
# build/bin, or FOLDER (relative to build/bin, or absolute), links libplatform and LIBS, and
# carries the compiled RESOURCES as its ".lres" section (with ARTWORK, files they name are also
# found among tools/artgen's artwork).
function(lumisel_module target)
    cmake_parse_arguments(M "ARTWORK" "FILE_NAME;FOLDER;RESOURCES" "SOURCES;LIBS" ${ARGN})
    if(NOT M_FILE_NAME OR NOT M_SOURCES)
        message(FATAL_ERROR "lumisel_module(${target}) needs FILE_NAME and SOURCES")
    endif()
    set(dir "${LUMISEL_BIN_DIR}")
    if(M_FOLDER)
        get_filename_component(dir "${M_FOLDER}" ABSOLUTE BASE_DIR "${LUMISEL_BIN_DIR}")
    endif()
    string(FIND "${M_FILE_NAME}" "." dot REVERSE)
    if(dot GREATER 0)
        string(SUBSTRING "${M_FILE_NAME}" 0 ${dot} stem)
        string(SUBSTRING "${M_FILE_NAME}" ${dot} -1 suffix)
    else()
        set(stem "${M_FILE_NAME}")
        set(suffix "")
    endif()
    # libplatform and the other libraries live in build/bin.
    file(RELATIVE_PATH to_bin "${dir}" "${LUMISEL_BIN_DIR}")
    if(to_bin)
        set(rpath "$ORIGIN/${to_bin}")
    else()
        set(rpath "$ORIGIN")
    endif()
    add_library(${target} MODULE ${M_SOURCES})
    set_target_properties(${target} PROPERTIES
        PREFIX ""
        OUTPUT_NAME "${stem}"
        SUFFIX "${suffix}"
        LIBRARY_OUTPUT_DIRECTORY "${dir}"
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        BUILD_RPATH "${rpath}")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-fno-gnu-unique> -ffp-contract=off)
    target_link_options(${target} PRIVATE -Wl,-Bsymbolic)
    target_link_libraries(${target} PRIVATE platform ${M_LIBS})
    if(M_RESOURCES)
        include("${PROJECT_SOURCE_DIR}/tools/lrescc/LresCompile.cmake")
        if(M_ARTWORK)
            lumisel_resources(${target} SOURCE "${M_RESOURCES}" ARTWORK)
        else()
            lumisel_resources(${target} SOURCE "${M_RESOURCES}")
        endif()
    endif()
endfunction()
