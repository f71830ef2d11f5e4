# SPDX-License-Identifier: MIT
# Cross build with Debian's cross compiler, run under qemu-user-static. The
# preset names the target's GNU triplet, CONTAPACCHETTI_TRIPLET (as in
# g++-<triplet>); packaging/architectures.txt gives its processor and emulator.

# try_compile() projects read this file again; hand them the same target.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CONTAPACCHETTI_TRIPLET)
if(NOT CONTAPACCHETTI_TRIPLET)
    message(FATAL_ERROR "cross.cmake: set CONTAPACCHETTI_TRIPLET, as the cross presets do")
endif()
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../packaging/architectures.txt target REGEX "^${CONTAPACCHETTI_TRIPLET} ")
if(NOT target MATCHES "^[^ ]+ [^ ]+ [^ ]+ ([^ ]+) (qemu-[^ ]+)$")
    message(FATAL_ERROR "cross.cmake: packaging/architectures.txt has no line for ${CONTAPACCHETTI_TRIPLET} with an emulator")
endif()
set(CONTAPACCHETTI_PROCESSOR ${CMAKE_MATCH_1})
set(CONTAPACCHETTI_QEMU ${CMAKE_MATCH_2})

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${CONTAPACCHETTI_PROCESSOR})
set(CMAKE_CXX_COMPILER ${CONTAPACCHETTI_TRIPLET}-g++)

# Debian's cross compilers find their headers and libraries here by themselves,
# so this is not CMAKE_SYSROOT; it is where find_* and qemu look for the target's files.
set(CONTAPACCHETTI_TARGET_ROOT /usr/${CONTAPACCHETTI_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${CONTAPACCHETTI_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(CONTAPACCHETTI_QEMU_PATH ${CONTAPACCHETTI_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CONTAPACCHETTI_QEMU_PATH} -L ${CONTAPACCHETTI_TARGET_ROOT})
