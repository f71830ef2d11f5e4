# SPDX-License-Identifier: MIT
# Cross build with Debian's cross compiler, run under qemu-user-static.
# The preset names the target in three cache variables:
#   CONTAPACCHETTI_TRIPLET    the GNU triplet, as in g++-<triplet> (aarch64-linux-gnu)
#   CONTAPACCHETTI_PROCESSOR  CMAKE_SYSTEM_PROCESSOR of the target (aarch64)
#   CONTAPACCHETTI_QEMU       the emulator (qemu-aarch64-static)

# try_compile() projects read this file again; hand them the same target.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CONTAPACCHETTI_TRIPLET CONTAPACCHETTI_PROCESSOR CONTAPACCHETTI_QEMU)
foreach(variable CONTAPACCHETTI_TRIPLET CONTAPACCHETTI_PROCESSOR CONTAPACCHETTI_QEMU)
    if(NOT ${variable})
        message(FATAL_ERROR "cross.cmake: set ${variable}, as the cross presets do")
    endif()
endforeach()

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
