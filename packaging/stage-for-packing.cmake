# SPDX-License-Identifier: MIT
# Run by cpack on the staged tree before packing, so that the packages do not
# depend on the packer's umask or on when the files were made: the program
# stripped as Debian's dh_strip strips (.comment and .note go, the build ID
# stays), directories and the program 0755, other files 0644, every time
# stamp the release's.
cmake_policy(VERSION 3.25)
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TOPLEVEL_DIRECTORY}/*")
set(programs ${entries})
list(FILTER programs INCLUDE REGEX "/bin/contapacchetti$")
if(NOT programs)
    message(FATAL_ERROR "stage-for-packing: no program staged under ${CPACK_TOPLEVEL_DIRECTORY}")
endif()
execute_process(COMMAND "${CPACK_CONTAPACCHETTI_STRIP}" --remove-section=.comment --remove-section=.note
    ${programs} COMMAND_ERROR_IS_FATAL ANY)

foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${entry}" OR entry IN_LIST programs)
        file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
            WORLD_READ WORLD_EXECUTE)
    else()
        file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
endforeach()
execute_process(COMMAND touch --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH} ${entries} COMMAND_ERROR_IS_FATAL ANY)
