# Registration of server modules at build time.
include_guard(GLOBAL)

# lumisel_register_module(<name> MODULE <module target> [HOME folder])
# A target, built with every build, that runs regmodule on the module whenever the module or
# the tool changed: the module's DllRegisterServer writes into the file registry of HOME
# (HOME/registry.txt, what the program uses with LUMISEL_HOME=HOME). HOME defaults to the
# build's own, build/home. A failed registration fails the build.
function(lumisel_register_module name)
    cmake_parse_arguments(R "" "MODULE;HOME" "" ${ARGN})
    if(NOT R_MODULE)
        message(FATAL_ERROR "lumisel_register_module(${name}) needs MODULE")
    endif()
    if(NOT R_HOME)
        set(R_HOME "${CMAKE_BINARY_DIR}/home")
    endif()
    set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${name}.registered")
    add_custom_command(OUTPUT "${stamp}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${R_HOME}"
        COMMAND "${CMAKE_COMMAND}" -E env --unset=LUMISEL_REGISTRY "LUMISEL_HOME=${R_HOME}"
                "$<TARGET_FILE:regmodule>" "$<TARGET_FILE:${R_MODULE}>"
        COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
        DEPENDS ${R_MODULE} regmodule
        COMMENT "Registering ${R_MODULE} into ${R_HOME}"
        VERBATIM)
    add_custom_target(${name} ALL DEPENDS "${stamp}")
endfunction()
