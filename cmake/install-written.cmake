# SPDX-License-Identifier: MIT
# Run by a whole install after each install rule (cmake/install.cmake): notes
# in `written` each file it has put in place so far, by its SHA-256 and its
# path as the kernel resolves it, so that the uninstall removes only what is
# still that file, at that place, whatever links have moved since.
cmake_policy(VERSION 3.25)  # this include's own: an install script has none
if("${CMAKE_INSTALL_COMPONENT}" STREQUAL "")
    set(lines "")
    foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
        file(REAL_PATH "${contapacchettiStagedAt}${file}" place)
        file(SHA256 "${place}" hash)
        string(APPEND lines "${hash}  ${place}\n")
    endforeach()
    file(WRITE "${written}" "${lines}")
    give_back("${sourceTree}" "${buildTree}" "${written}")
endif()
