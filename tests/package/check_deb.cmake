# SPDX-License-Identifier: GPL-3.0-or-later
# Looks into the .deb that a package build made (package_deb_build's by CPack, or
# debian_package_build's from debian/): every file the package promises is in it, nothing
# else lands in /usr/bin, the Qt libraries and plugins are declared, the home page is the
# one given (HOMEPAGE; none when none is), and there are no maintainer scripts: udev reads a
# new rules file by itself. Given OTHER_PACKAGE_DIR, the package there holds the same files
# and describes itself alike (debhelper puts the udev rule in /lib, CMake in /usr/lib: on a
# merged /usr the same folder; lintian's overrides are debhelper's alone).
file(GLOB debs "${PACKAGE_DIR}/tolvik_${PACKAGE_VERSION}_*.deb")
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one tolvik_${PACKAGE_VERSION}_*.deb in ${PACKAGE_DIR}, found: ${debs}")
endif()

execute_process(COMMAND ${DPKG_DEB} --contents ${debs} OUTPUT_VARIABLE contents RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "dpkg-deb --contents failed on ${debs}")
endif()

set(missing "")
foreach(path
    ./usr/bin/tolvik
    ./usr/bin/tolvik-cli
    ./usr/bin/tolvik-emu
    ./usr/share/applications/tolvik.desktop
    ./usr/share/icons/hicolor/scalable/apps/tolvik.svg
    ./usr/share/man/man1/tolvik.1.gz
    ./usr/share/man/man1/tolvik-cli.1.gz
    ./usr/share/man/man1/tolvik-emu.1.gz
    ./usr/share/bash-completion/completions/tolvik-cli
    ./usr/share/metainfo/tolvik.tolvik.tolvik.metainfo.xml
    ./usr/share/mime/packages/tolvik.xml
    ./usr/share/doc/tolvik/copyright
    ./usr/share/doc/tolvik/changelog.gz
    ./usr/share/doc/tolvik/examples/59-tolvik-adapter.rules
    ./usr/lib/udev/rules.d/60-tolvik.rules)
  string(REGEX REPLACE "([.+])" "\\\\\\1" pattern "${path}")
  string(REPLACE "/usr/lib/udev/" "(/usr)?/lib/udev/" pattern "${pattern}")
  if(NOT contents MATCHES " ${pattern}\n")
    list(APPEND missing ${path})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "missing from the package: ${missing}\n${contents}")
endif()

string(REGEX MATCHALL " \\./usr/bin/[^\n]+" binaries "${contents}")
list(LENGTH binaries binary_count)
if(NOT binary_count EQUAL 3)
  message(FATAL_ERROR "expected tolvik, tolvik-cli and tolvik-emu in /usr/bin, found: ${binaries}")
endif()
if(contents MATCHES "\\.a\n" OR contents MATCHES "_test\n")
  message(FATAL_ERROR "libraries or tests were packaged:\n${contents}")
endif()

execute_process(COMMAND ${DPKG_DEB} --field ${debs} Depends OUTPUT_VARIABLE depends)
foreach(dependency libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libqt6svg6 qt6-qpa-plugins)
  if(NOT depends MATCHES "${dependency}")
    message(FATAL_ERROR "Depends does not name ${dependency}: ${depends}")
  endif()
endforeach()
message(STATUS "${debs}: Depends: ${depends}")

execute_process(COMMAND ${DPKG_DEB} --field ${debs} Homepage OUTPUT_VARIABLE homepage OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT homepage STREQUAL "${HOMEPAGE}")
  message(FATAL_ERROR "Homepage is \"${homepage}\", not \"${HOMEPAGE}\"")
endif()

set(control ${PACKAGE_DIR}/control)
file(REMOVE_RECURSE ${control})
execute_process(COMMAND ${DPKG_DEB} --control ${debs} ${control} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "dpkg-deb --control failed on ${debs}")
endif()
file(GLOB scripts RELATIVE ${control} ${control}/preinst ${control}/postinst ${control}/prerm ${control}/postrm)
if(scripts)
  message(FATAL_ERROR "${debs} has maintainer scripts: ${scripts}")
endif()

if(OTHER_PACKAGE_DIR)
  file(GLOB others "${OTHER_PACKAGE_DIR}/tolvik_${PACKAGE_VERSION}_*.deb")
  if(NOT others)
    message(FATAL_ERROR "no tolvik_${PACKAGE_VERSION}_*.deb in ${OTHER_PACKAGE_DIR} to compare with")
  endif()
  foreach(side mine theirs)
    if(side STREQUAL mine)
      set(deb ${debs})
    else()
      list(GET others 0 deb)
    endif()
    execute_process(COMMAND ${DPKG_DEB} --contents ${deb} OUTPUT_VARIABLE listing)
    string(REGEX MATCHALL " \\./[^\n]*[^/\n]\n" files "${listing}")
    string(REPLACE " ./lib/udev/" " ./usr/lib/udev/" files "${files}")
    list(FILTER files EXCLUDE REGEX "^ \\./usr/share/lintian/overrides/")
    list(SORT files)
    list(JOIN files "" files)
    execute_process(COMMAND ${DPKG_DEB} --field ${deb} Section Priority Recommends Description
                    OUTPUT_VARIABLE fields)
    set(${side} "${files}${fields}")
  endforeach()
  if(NOT mine STREQUAL theirs)
    message(FATAL_ERROR "${debs} and ${others} differ:\n${mine}\n---\n${theirs}")
  endif()
endif()
