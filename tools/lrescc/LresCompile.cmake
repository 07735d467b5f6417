# Build-time resource compilation with lrescc.
include_guard(GLOBAL)

# Where tools/artgen draws the artwork that is given only by number and purpose.
set(LUMISEL_ARTWORK_DIR "${CMAKE_BINARY_DIR}/artwork")

# lumisel_resources(<target> SOURCE file.lrs [LANGUAGE_MODULE file-name | FILE file-name]
#                   [ARTWORK])
# Without LANGUAGE_MODULE or FILE: compiles the source when it or anything it reads changes
# and puts the container into <target> (a library or executable made in the same folder's
# CMakeLists) as the ELF section ".lres".
# With LANGUAGE_MODULE (the form language modules take) or FILE: makes <target> a new target
# that writes the container as the plain file build/bin/<file-name>.
# With ARTWORK: the generated artwork is drawn first, and files the source names that are not
# beside it are found among it.
function(lumisel_resources target)
    cmake_parse_arguments(R "ARTWORK" "SOURCE;LANGUAGE_MODULE;FILE" "" ${ARGN})
    if(NOT R_SOURCE)
        message(FATAL_ERROR "lumisel_resources(${target}) needs SOURCE")
    endif()
    if(R_LANGUAGE_MODULE)
        set(R_FILE "${R_LANGUAGE_MODULE}")
    endif()
    set(search "")
    set(artwork "")
    if(R_ARTWORK)
        set(search -I "${LUMISEL_ARTWORK_DIR}")
        set(artwork lumisel_artwork)
    endif()
    get_filename_component(source "${R_SOURCE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set(work "${CMAKE_CURRENT_BINARY_DIR}/lres")
    file(MAKE_DIRECTORY "${work}")
    set(depfile "${work}/${target}.d")
    if(R_FILE)
        file(MAKE_DIRECTORY "${LUMISEL_BIN_DIR}")
        set(out "${LUMISEL_BIN_DIR}/${R_FILE}")
        add_custom_command(OUTPUT "${out}"
            COMMAND lrescc "${source}" -o "${out}" --depfile "${depfile}" ${search}
            DEPENDS "${source}" lrescc ${artwork}
            DEPFILE "${depfile}"
            COMMENT "Compiling the resource file ${R_FILE}"
            VERBATIM)
        add_custom_target(${target} ALL DEPENDS "${out}")
    else()
        set(out "${work}/${target}.lres")
        set(embed "${work}/${target}_lres.c")
        add_custom_command(OUTPUT "${out}" "${embed}"
            COMMAND lrescc "${source}" -o "${out}" --embed "${embed}" --depfile "${depfile}" ${search}
            DEPENDS "${source}" lrescc ${artwork}
            DEPFILE "${depfile}"
            COMMENT "Compiling the resources of ${target}"
            VERBATIM)
        target_sources(${target} PRIVATE "${embed}")
    endif()
endfunction()

# lumisel_check_versions(<target> FILES file...)
# A target, built with every build, that fails when the product versions (major.minor) of the
# version records of the files disagree: .lrs sources, LRES files or modules (generator
# expressions such as $<TARGET_FILE:x> allowed).
function(lumisel_check_versions target)
    cmake_parse_arguments(V "" "" "FILES" ${ARGN})
    set(files "")
    foreach(f ${V_FILES})
        if(f MATCHES "^\\$<")
            list(APPEND files "${f}")
        else()
            get_filename_component(f "${f}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
            list(APPEND files "${f}")
        endif()
    endforeach()
    add_custom_target(${target} ALL
        COMMAND lrescc --check-versions ${files}
        COMMENT "Checking that the module versions agree"
        VERBATIM)
endfunction()
