# SPDX-License-Identifier: MIT
# give_back(SOURCE BUILD FILE...): gives each FILE, which an install or
# uninstall just wrote in the build tree BUILD of the source tree SOURCE, to
# the user whose that source tree is, where root wrote it (give-back.sh). A
# file's owner keeps it when it is written over later.
set(CONTAPACCHETTI_GIVE_BACK "${CMAKE_CURRENT_LIST_DIR}/give-back.sh")
function(give_back source build)
    execute_process(COMMAND sh "${CONTAPACCHETTI_GIVE_BACK}" "${source}" "${build}" ${ARGN} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "Cannot give ${ARGN} back to the owner of ${source}")
    endif()
endfunction()
