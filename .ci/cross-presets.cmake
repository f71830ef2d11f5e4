# SPDX-License-Identifier: MIT
# Prints, a line each, the name and the GNU triplet of every cross preset in
# CMakePresets.json, for .ci/run:  cmake -P .ci/cross-presets.cmake
cmake_policy(VERSION 3.25)
file(READ ${CMAKE_CURRENT_LIST_DIR}/../CMakePresets.json presets)
string(JSON count LENGTH "${presets}" configurePresets)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
    string(JSON name GET "${presets}" configurePresets ${index} name)
    string(JSON triplet ERROR_VARIABLE none GET "${presets}" configurePresets ${index} cacheVariables
        CONTAPACCHETTI_TRIPLET)
    if(name MATCHES "^cross-" AND NOT none)
        message(NOTICE "${name} ${triplet}")
    endif()
endforeach()
