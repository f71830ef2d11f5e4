# SPDX-License-Identifier: MIT
# Run by a whole install after its last file (cmake/install.cmake): notes in
# `written` each file it put in place, by its SHA-256 and its path as the
# manifest has it, so that the uninstall removes only what is still that file.
cmake_policy(VERSION 3.25)  # this include's own: an install script has none
if("${CMAKE_INSTALL_COMPONENT}" STREQUAL "")
    set(lines "")
    foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
        file(SHA256 "${contapacchettiStagedAt}${file}" hash)
        string(APPEND lines "${hash}  ${file}\n")
    endforeach()
    file(WRITE "${written}" "${lines}")
    give_back("${sourceTree}" "${buildTree}" "${written}")
endif()
