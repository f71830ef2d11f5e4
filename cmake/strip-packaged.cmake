# SPDX-License-Identifier: MIT
# Run by cpack on the staged tree before packing: strips the program as
# Debian's dh_strip does, so .comment and .note go and the build ID stays.
file(GLOB_RECURSE programs LIST_DIRECTORIES false "${CPACK_TOPLEVEL_DIRECTORY}/contapacchetti")
list(FILTER programs INCLUDE REGEX "/bin/contapacchetti$")
if(NOT programs)
    message(FATAL_ERROR "strip-packaged: no program staged under ${CPACK_TOPLEVEL_DIRECTORY}")
endif()
foreach(program IN LISTS programs)
    execute_process(COMMAND "${CPACK_CONTAPACCHETTI_STRIP}" --remove-section=.comment --remove-section=.note
        "${program}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
