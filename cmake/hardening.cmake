# SPDX-License-Identifier: MIT
# contapacchetti_harden(TARGET [QUIET]): the usual hardening for a program that
# runs with raw-network privilege, as far as the compiler at hand accepts it;
# configuring says which, unless QUIET.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckPIESupported)

# contapacchetti_unfortified(FLAGS): sets the cache's CONTAPACCHETTI_UNFORTIFIED
# to why code built with the build's flags and FLAGS need not have fortified
# calls, or to nothing where it must: glibc fortifies only optimised code that
# asks for it, and printf not under Clang. The hardening checks read it.
function(contapacchetti_unfortified flags)
    set(CMAKE_REQUIRED_FLAGS "${flags}")
    set(CMAKE_REQUIRED_QUIET ON)
    check_cxx_source_compiles("#ifndef __OPTIMIZE__\n#error none\n#endif\nint main() { return 0; }"
        CONTAPACCHETTI_OPTIMISED)
    check_cxx_source_compiles("#if !defined _FORTIFY_SOURCE || _FORTIFY_SOURCE < 1\n#error none\n#endif\nint main() { return 0; }"
        CONTAPACCHETTI_ASKS_FORTIFY)
    set(reason "")
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        set(reason "Clang cannot fortify printf against glibc")
    elseif(NOT CONTAPACCHETTI_OPTIMISED)
        set(reason "the build does not optimise, and glibc fortifies only optimised code")
    elseif(NOT CONTAPACCHETTI_ASKS_FORTIFY)
        set(reason "neither the build flags nor the build type ask for _FORTIFY_SOURCE")
    endif()
    set(CONTAPACCHETTI_UNFORTIFIED "${reason}" CACHE INTERNAL "Why the program need not have fortified calls")
endfunction()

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
    set(ours "")
    if(CONTAPACCHETTI_FORTIFY_SET_BY_FLAGS)
        set(fortify "as the build flags set it")
    else()
        set(fortify "-D_FORTIFY_SOURCE=2 in optimised builds")
        list(APPEND chosen $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>)
        if(buildType MATCHES "^(RELEASE|RELWITHDEBINFO|MINSIZEREL)$")
            set(ours -D_FORTIFY_SOURCE=2)
        endif()
    endif()
    if(NOT ARGV1 STREQUAL QUIET)
        contapacchetti_unfortified("${CMAKE_CXX_FLAGS_${buildType}} ${ours}")
        if(CONTAPACCHETTI_UNFORTIFIED)
            string(APPEND fortify ", not required: ${CONTAPACCHETTI_UNFORTIFIED}")
        endif()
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
