# Builds the music font and its glyph table again into WORK and fails unless every file is
# byte-identical to the build's (BUILT_FONT, BUILT_LICENCE, BUILT_BOXES).
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${PYTHON}" "${SCRIPT}" --source "${SOURCE}"
                        --font "${WORK}/Lumora.otf" --licence "${WORK}/Lumora-OFL.txt"
                        --boxes "${WORK}/glyph_boxes.bin" --manifest "${WORK}/glyph_boxes.tsv"
                RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "fontgen failed: ${failed}")
endif()
foreach(pair "Lumora.otf;${BUILT_FONT}" "Lumora-OFL.txt;${BUILT_LICENCE}" "glyph_boxes.bin;${BUILT_BOXES}")
    list(GET pair 0 name)
    list(GET pair 1 built)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK}/${name}" "${built}" RESULT_VARIABLE differ)
    if(differ)
        message(FATAL_ERROR "${name} built again differs from ${built}")
    endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
