# SPDX-License-Identifier: MIT
# contapacchetti_remove_made(RECORD FOLDER): removes each file that RECORD, a
# build tree's note of what one of its steps made last (package-DEB.txt,
# dist-tarball.txt), names in FOLDER, where it is still there: the step is
# about to make its successor there. Nothing else is the tree's to remove.
function(contapacchetti_remove_made record folder)
    if(NOT EXISTS "${record}")
        return()
    endif()
    file(STRINGS "${record}" made)
    foreach(file IN LISTS made)
        get_filename_component(madeIn "${file}" DIRECTORY)
        if(madeIn STREQUAL folder AND EXISTS "${file}")
            file(REMOVE "${file}")
        endif()
    endforeach()
endfunction()
