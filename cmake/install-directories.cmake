# SPDX-License-Identifier: MIT
# Run by the install before any file (cmake/install.cmake). It makes each of
# `destinations` with its missing parents, mode 0755. A whole install (not
# one component's, as cpack's are) also notes in `record` the directories it
# made, and empties `written`, which install-written.cmake fills as the files
# are put in place.
cmake_policy(VERSION 3.25)  # this include's own: an install script has none
include(${CMAKE_CURRENT_LIST_DIR}/give-back.cmake)

# real_directory(PATH OUT): sets OUT to the directory PATH as the kernel
# resolves it, each symlink before the .. after it; CMake's own paths
# (get_filename_component, file(REAL_PATH)) fold `link/..` as text.
function(real_directory path out)
    execute_process(COMMAND sh -c [[cd -P -- "$1" && pwd -P]] - "${path}"
        OUTPUT_VARIABLE real OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "Cannot enter the directory ${path}")
    endif()
    set(${out} "${real}" PARENT_SCOPE)
endfunction()

# made_directory(PATH OUT): makes PATH, whose parent is there, mode 0755, and
# sets OUT to it as real_directory() gives it, or to nothing where it was there.
function(made_directory path out)
    set(real "")
    if(NOT EXISTS "${path}")
        execute_process(COMMAND mkdir -m 0755 -- "${path}" RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "Cannot make the directory ${path}")
        endif()
        real_directory("${path}" real)
    endif()
    set(${out} "${real}" PARENT_SCOPE)
endfunction()

# missing_directories(PATH OUT): PATH and each parent of it that is not
# there, outermost first. The parents are PATH's text less its last names;
# whether each is there, the kernel answers (EXISTS).
function(missing_directories path out)
    set(missing "")
    while(NOT EXISTS "${path}" AND NOT IS_SYMLINK "${path}")
        list(PREPEND missing "${path}")
        get_filename_component(parent "${path}" DIRECTORY)
        if(parent STREQUAL path OR parent STREQUAL "")
            break()
        endif()
        set(path "${parent}")
    endwhile()
    set(${out} "${missing}" PARENT_SCOPE)
endfunction()

# A path holding ';' would be split into a list wherever CMake passes it on,
# and files would go astray: such a prefix or DESTDIR is refused, before any file.
foreach(path IN ITEMS "${CMAKE_INSTALL_PREFIX}" "$ENV{DESTDIR}")
    string(FIND "${path}" ";" semicolon)
    if(NOT semicolon EQUAL -1)
        message(FATAL_ERROR "Cannot install into ${path}: CMake splits a path that holds ';'")
    endif()
endforeach()

# A relative prefix is taken from the working directory, as cmake --install
# takes it; CMake refuses it with a DESTDIR, and so does this, before any file.
if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_PREFIX}")
    if(NOT "$ENV{DESTDIR}" STREQUAL "")
        message(FATAL_ERROR "A relative install prefix (${CMAKE_INSTALL_PREFIX}) cannot go into a DESTDIR "
            "($ENV{DESTDIR}): give an absolute one")
    endif()
    real_directory(. here)
    set(CMAKE_INSTALL_PREFIX "${here}/${CMAKE_INSTALL_PREFIX}")
endif()

# The DESTDIR, made where it is not there, as the kernel resolves it from the working directory.
set(contapacchettiStagedAt "")
if(NOT "$ENV{DESTDIR}" STREQUAL "")
    missing_directories("$ENV{DESTDIR}" missing)
    foreach(directory IN LISTS missing)
        made_directory("${directory}" real)
    endforeach()
    real_directory("$ENV{DESTDIR}" contapacchettiStagedAt)
endif()

set(whole FALSE)
if("${CMAKE_INSTALL_COMPONENT}" STREQUAL "")
    set(whole TRUE)
    file(WRITE "${written}" "")
    file(TOUCH "${manifest}")
    give_back("${sourceTree}" "${buildTree}" "${written}" "${manifest}")
endif()

set(made "")
foreach(destination IN LISTS destinations)
    if(NOT IS_ABSOLUTE "${destination}")
        set(destination "${CMAKE_INSTALL_PREFIX}/${destination}")
    endif()
    missing_directories("${contapacchettiStagedAt}${destination}" missing)
    foreach(directory IN LISTS missing)
        made_directory("${directory}" real)
        list(APPEND made ${real})
    endforeach()
endforeach()
if(whole AND "$ENV{DESTDIR}" STREQUAL "" AND made)
    list(JOIN made "\n" made)
    file(APPEND "${record}" "${made}\n")
    give_back("${sourceTree}" "${buildTree}" "${record}")
endif()
