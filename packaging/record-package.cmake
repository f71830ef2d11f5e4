# SPDX-License-Identifier: MIT
# Run by cpack after packing: notes in the build tree the package it made
# (package-DEB.txt, package-RPM.txt), where cpack then puts it: the one the
# README installs and the next packing of that format replaces.
set(made "")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(name "${package}" NAME)
    string(APPEND made "${CPACK_PACKAGE_DIRECTORY}/${name}\n")
endforeach()
file(WRITE "${CPACK_CONTAPACCHETTI_RECORD}" "${made}")
