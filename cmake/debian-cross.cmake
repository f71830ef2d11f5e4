# SPDX-License-Identifier: MIT
# Shared by the cross toolchain files: Debian's cross compiler for
# CONTAPACCHETTI_TRIPLET, its target root, and qemu-user to run what it builds.
# The toolchain file sets CMAKE_SYSTEM_PROCESSOR, CONTAPACCHETTI_TRIPLET and
# CONTAPACCHETTI_QEMU before including this.
set(CMAKE_SYSTEM_NAME Linux)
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
