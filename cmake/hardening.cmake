# SPDX-License-Identifier: GPL-3.0-or-later
# Debian's hardening flags for the optimised builds, so that a plain
# `cmake -DCMAKE_BUILD_TYPE=Release` build (the package's) gets them without an
# environment set up by a packaging tool: stack protector, fortified libc calls, format
# checks, relro and bind-now, and position-independent executables.
#
# The flags are asked of dpkg-buildflags, as Debian's own packages get them, and only
# its hardening part is taken: what it gives with every hardening feature on, less what
# it gives with them all off. Optimisation, debug information and path remapping stay
# with the build type. The sanitizer and fuzz builds leave them out: the fortified libc
# wrappers get in the way of AddressSanitizer's own interceptors.
option(TOLVIK_HARDENING "Debian's hardening flags in Release and RelWithDebInfo builds" ON)

set(TOLVIK_HARDENED OFF)   # on once every flag below is in place (the package test asks)
set(hardened_types Release RelWithDebInfo)
if(NOT TOLVIK_HARDENING OR TOLVIK_SANITIZE OR TOLVIK_BUILD_FUZZ OR NOT CMAKE_BUILD_TYPE IN_LIST hardened_types)
  return()
endif()

# Position-independent executables, whatever the compiler's default.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
  message(STATUS "dpkg-buildflags missing (dpkg-dev): no hardening flags beyond PIE")
  return()
endif()

function(tolvik_buildflags variable features out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=${features}
            ${DPKG_BUILDFLAGS} --get ${variable}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-buildflags --get ${variable} failed")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

function(tolvik_hardening_flags variable out)
  tolvik_buildflags(${variable} +all with)
  tolvik_buildflags(${variable} -all without)
  list(REMOVE_ITEM with ${without})
  set(${out} ${with} PARENT_SCOPE)
endfunction()

tolvik_hardening_flags(CPPFLAGS hardening_cppflags)
tolvik_hardening_flags(CXXFLAGS hardening_cxxflags)
tolvik_hardening_flags(LDFLAGS hardening_ldflags)
add_compile_options(${hardening_cppflags} ${hardening_cxxflags})
add_link_options(${hardening_ldflags})
set(TOLVIK_HARDENED ON)
message(STATUS "Hardening: ${hardening_cppflags} ${hardening_cxxflags} ${hardening_ldflags}")
