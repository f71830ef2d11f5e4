# SPDX-License-Identifier: MIT
# Run by the install, first: notes its DESTDIR in `staging`, makes each of
# `destinations` with its missing parents, mode 0755, and appends those it
# made to `record` (cmake/install.cmake). The build tree's records are its
# owner's, the manifest that CMake writes afterwards too.
include(${CMAKE_CURRENT_LIST_DIR}/give-back.cmake)
# A component's install (as cpack's are) writes a manifest of its own, and is
# no install that the uninstall takes back.
set(stagedAt "")
if(NOT "$ENV{DESTDIR}" STREQUAL "")
    get_filename_component(stagedAt "$ENV{DESTDIR}" ABSOLUTE)  # as the install takes it: from its working directory
endif()
set(whole FALSE)
if("${CMAKE_INSTALL_COMPONENT}" STREQUAL "")
    set(whole TRUE)
    file(WRITE "${staging}" "${stagedAt}\n")
    file(TOUCH "${manifest}")
    give_back("${buildTree}" "${staging}" "${manifest}")
endif()
set(made "")
foreach(destination IN LISTS destinations)
    if(NOT IS_ABSOLUTE "${destination}")
        set(destination "${CMAKE_INSTALL_PREFIX}/${destination}")
    endif()
    set(directory "${stagedAt}${destination}")
    set(missing "")
    while(NOT EXISTS "${directory}")
        list(PREPEND missing "${directory}")
        get_filename_component(directory "${directory}" DIRECTORY)
    endwhile()
    foreach(directory IN LISTS missing)
        file(MAKE_DIRECTORY "${directory}")
        file(CHMOD "${directory}" DIRECTORY_PERMISSIONS
            OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        list(APPEND made "${directory}")
    endforeach()
endforeach()
if(whole AND "$ENV{DESTDIR}" STREQUAL "" AND made)
    list(JOIN made "\n" made)
    file(APPEND "${record}" "${made}\n")
    give_back("${buildTree}" "${record}")
endif()
