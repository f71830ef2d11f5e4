# SPDX-License-Identifier: MIT
# arm64, with g++-aarch64-linux-gnu, run under qemu-user-static.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CONTAPACCHETTI_TRIPLET aarch64-linux-gnu)
set(CONTAPACCHETTI_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
