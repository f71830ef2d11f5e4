# SPDX-License-Identifier: MIT
# contapacchetti_harden(TARGET [QUIET]): the usual hardening for a program that
# runs with raw-network privilege, as far as the compiler at hand accepts it;
# configuring says which, unless QUIET.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckPIESupported)

function(contapacchetti_harden target)
    set(CMAKE_REQUIRED_QUIET ON)
    # Each flag where the target has it: -fcf-protection on x86, -mbranch-protection on arm64.
    # -Werror: clang only warns of a flag that its target does not use.
    set(CMAKE_REQUIRED_FLAGS -Werror)
    set(chosen "")
    foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection -mbranch-protection=standard)
        string(MAKE_C_IDENTIFIER "CONTAPACCHETTI_ACCEPTS${flag}" accepted)
        check_cxx_compiler_flag(${flag} ${accepted})
        if(${accepted})
            list(APPEND chosen ${flag})
        endif()
    endforeach()

    # Fortification at the level the build flags or the compiler already choose; level 2 where none do.
    string(TOUPPER "${CMAKE_BUILD_TYPE}" buildType)
    set(CMAKE_REQUIRED_FLAGS "-O2 ${CMAKE_CXX_FLAGS_${buildType}}")
    check_cxx_source_compiles("#ifndef _FORTIFY_SOURCE\n#error none\n#endif\nint main() { return 0; }"
        CONTAPACCHETTI_FORTIFY_SET_BY_FLAGS)
    if(CONTAPACCHETTI_FORTIFY_SET_BY_FLAGS)
        set(fortify "as the build flags set it")
    else()
        set(fortify "-D_FORTIFY_SOURCE=2 in optimised builds")
        list(APPEND chosen $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>)
    endif()

    check_pie_supported()
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_compile_options(${target} PRIVATE ${chosen})
    target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now)
    list(FILTER chosen EXCLUDE REGEX "^\\$<")
    list(JOIN chosen " " shown)
    if(NOT ARGV1 STREQUAL QUIET)
        message(STATUS "Hardening ${target}: ${shown}, PIE, full RELRO; fortification ${fortify}")
    endif()
endfunction()
