# SPDX-License-Identifier: MIT
# Prints, a line each, every preset of SOURCE/CMakePresets.json: its kind
# (configurePresets, buildPresets, testPresets, workflowPresets), its name
# and, for a configure preset that names one, its CONTAPACCHETTI_TRIPLET.
# Usage: cmake -DSOURCE=DIR -P presets.cmake
cmake_policy(VERSION 3.25)
file(READ ${SOURCE}/CMakePresets.json presets)
foreach(kind configurePresets buildPresets testPresets workflowPresets)
    string(JSON count LENGTH "${presets}" ${kind})
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
        string(JSON name GET "${presets}" ${kind} ${index} name)
        string(JSON triplet ERROR_VARIABLE none GET "${presets}" ${kind} ${index} cacheVariables CONTAPACCHETTI_TRIPLET)
        if(none)
            message(NOTICE "${kind} ${name}")
        else()
            message(NOTICE "${kind} ${name} ${triplet}")
        endif()
    endforeach()
endforeach()
