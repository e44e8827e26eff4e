# SPDX-License-Identifier: GPL-3.0-or-later
# Runs lintian on what a package build made, the .deb of package_deb_build or the .changes
# of debian_package_build (PACKAGE_FILE, a name pattern in PACKAGE_DIR), with every tag it
# has shown (errors, warnings, informational, pedantic and experimental ones), and fails on
# any error or warning. In a hardened build a hardening tag fails it as well, informational
# as those are. The whole report is kept in lintian.txt beside the package.
if(NOT PACKAGE_FILE)
  set(PACKAGE_FILE "tolvik_${PACKAGE_VERSION}_*.deb")
endif()
file(GLOB debs "${PACKAGE_DIR}/${PACKAGE_FILE}")
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one ${PACKAGE_FILE} in ${PACKAGE_DIR}, found: ${debs}")
endif()

execute_process(COMMAND ${LINTIAN} -EviIL +pedantic ${debs}
                OUTPUT_VARIABLE report ERROR_VARIABLE errors RESULT_VARIABLE status)
file(WRITE ${PACKAGE_DIR}/lintian.txt "${report}")
# lintian's exit status tells an error tag and its own failure apart no better than the
# report does, and says nothing of warnings: the tags are read from the report.
string(REGEX MATCHALL "(^|\n)[EWIPXO]: [^\n]+" tags "${report}")
string(REGEX MATCHALL "(^|\n)[EW]: [^\n]+" bad "${report}")
if(HARDENED)
  string(REGEX MATCHALL "(^|\n)[EWIPXO]: [^:\n]+: hardening-[^\n]+" unhardened "${report}")
  list(APPEND bad ${unhardened})
endif()
if(bad)
  string(REPLACE ";" "" bad "${bad}")
  message(FATAL_ERROR "lintian on ${debs}:${bad}\n\nthe whole report is in ${PACKAGE_DIR}/lintian.txt")
endif()
if(NOT status EQUAL 0 AND NOT tags)
  message(FATAL_ERROR "lintian failed (${status}) on ${debs}: ${errors}")
endif()
string(REPLACE ";" "" tags "${tags}")
message(STATUS "lintian on ${debs}, no error or warning:${tags}")
