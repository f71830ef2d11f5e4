# SPDX-License-Identifier: MIT
# What an install makes beyond its files, and how to take it all back.
# Before any file, each destination of the install rules (the property
# INSTALL_DIRECTORIES of contapacchetti, which they append to) is made with
# its missing parents, mode 0755 whatever the umask, so that every user can
# reach the program and its pages; an install that is not into a staging
# folder (DESTDIR, as packing does) notes the directories it made in
# install_directories.txt, and each file it wrote, with its place as the
# kernel resolves it, in install_places.txt. The uninstall target, or cmake -P
# on uninstall.cmake in the build tree, removes those files at those places
# where they are still what it wrote, then those directories where empty,
# never one that an install found there. What
# an install or uninstall run by root writes in a build tree of another
# user's source tree is that user's (give-back.cmake).

set(CONTAPACCHETTI_INSTALL_RECORD ${PROJECT_BINARY_DIR}/install_directories.txt)
# The files the last install wrote, each with its SHA-256, at their places.
set(CONTAPACCHETTI_INSTALL_WRITTEN ${PROJECT_BINARY_DIR}/install_places.txt)
install(CODE "set(destinations \"$<TARGET_PROPERTY:contapacchetti,INSTALL_DIRECTORIES>\")
set(record \"${CONTAPACCHETTI_INSTALL_RECORD}\")
set(written \"${CONTAPACCHETTI_INSTALL_WRITTEN}\")
set(manifest \"${PROJECT_BINARY_DIR}/install_manifest.txt\")
set(buildTree \"${PROJECT_BINARY_DIR}\")
set(sourceTree \"${PROJECT_SOURCE_DIR}\")")
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/install-directories.cmake)
# contapacchetti_note_written(): called after each install rule, so that an
# install that fails part way has noted what it wrote before, for the uninstall.
set(CONTAPACCHETTI_NOTE_WRITTEN ${CMAKE_CURRENT_LIST_DIR}/install-written.cmake)
function(contapacchetti_note_written)
    install(SCRIPT ${CONTAPACCHETTI_NOTE_WRITTEN})
endfunction()

configure_file(${CMAKE_CURRENT_LIST_DIR}/uninstall.cmake.in ${PROJECT_BINARY_DIR}/uninstall.cmake @ONLY)
add_custom_target(uninstall COMMAND ${CMAKE_COMMAND} -P ${PROJECT_BINARY_DIR}/uninstall.cmake VERBATIM)
