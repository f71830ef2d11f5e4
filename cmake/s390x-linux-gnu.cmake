# SPDX-License-Identifier: MIT
# s390x, big-endian, with g++-s390x-linux-gnu, run under qemu-user-static.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CONTAPACCHETTI_TRIPLET s390x-linux-gnu)
set(CONTAPACCHETTI_QEMU qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
