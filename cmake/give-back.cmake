# SPDX-License-Identifier: MIT
# give_back(TREE FILE...): gives each FILE, which an install or uninstall just
# wrote in the build tree TREE, to TREE's owner, so that root's run (sudo)
# leaves nothing there that its user cannot write again. A file's owner keeps
# it when it is written over later.
function(give_back tree)
    execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(uid STREQUAL "0")
        execute_process(COMMAND chown --reference=${tree} ${ARGN} RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "Cannot give ${ARGN} back to the owner of ${tree}")
        endif()
    endif()
endfunction()
