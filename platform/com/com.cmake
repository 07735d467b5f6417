# Fixtures of the module and COM tests: a server module with resources (lmcounter.dll), the
# same module built so that its entry refuses every load and without resources
# (lmrefuse.dll), and a registration of the server by the build, into a registry of its own.
if(TARGET platform_base_tests OR TARGET platform_com_tests)
    set(com_data "${CMAKE_CURRENT_SOURCE_DIR}/com/tests/data")
    set(com_modules "${CMAKE_BINARY_DIR}/tests/modules")
    set(com_home "${CMAKE_BINARY_DIR}/tests/com_home")
    lumisel_module(lmcounter FILE_NAME "lmcounter.dll" FOLDER "${com_modules}"
        SOURCES "${com_data}/counter_module.cpp" RESOURCES "${com_data}/counter_module.lrs")
    lumisel_module(lmrefuse FILE_NAME "lmrefuse.dll" FOLDER "${com_modules}"
        SOURCES "${com_data}/counter_module.cpp")
    target_compile_definitions(lmrefuse PRIVATE LMCOUNTER_REFUSE)
    include("${PROJECT_SOURCE_DIR}/tools/regmodule/RegisterModule.cmake")
    lumisel_register_module(lmcounter_registered MODULE lmcounter HOME "${com_home}")
    foreach(t platform_base_tests platform_com_tests)
        if(TARGET ${t})
            target_compile_definitions(${t} PRIVATE
                LMCOUNTER_MODULE="$<TARGET_FILE:lmcounter>"
                LMREFUSE_MODULE="$<TARGET_FILE:lmrefuse>"
                REGMODULE_TOOL="$<TARGET_FILE:regmodule>"
                BUILD_REGISTRY="${com_home}/registry.txt")
            add_dependencies(${t} lmcounter lmrefuse regmodule lmcounter_registered)
        endif()
    endforeach()
endif()
