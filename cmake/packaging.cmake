# SPDX-License-Identifier: GPL-3.0-or-later
# `cpack -G DEB` in the build tree makes tolvik_VERSION_ARCH.deb of everything installed:
# the program, tolvik-cli and tolvik-emu with their man pages, the menu entry, the icon,
# the AppStream metadata, the MIME type of Intel HEX files, the udev rule for the USB serial
# adapters the user names, tolvik-cli's bash completion, and the copyright file and changelog that every
# Debian package carries. `dpkg-buildpackage` makes the same package from debian/.
include(GNUInstallDirs)

# Whoever builds the package for others names themselves here. The project has no mail
# address, so the default says just that: no one is named, and the address is under
# .invalid, which is reserved never to be a real domain (RFC 2606), so it claims no one's.
set(TOLVIK_MAINTAINER "Unnamed TOLVIK packager <packager@tolvik.invalid>" CACHE STRING
    "The Debian package's Maintainer, as \"Name <address>\"")
if(NOT TOLVIK_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>$")
  message(FATAL_ERROR "TOLVIK_MAINTAINER must read \"Name <user@host.domain>\", not \"${TOLVIK_MAINTAINER}\"")
endif()

# The changelog and the copyright file are the Debian source package's own (debian/),
# which a package built by `dpkg-buildpackage` installs through debhelper, and this one
# through CMake. The changelog's newest entry is the version being packaged, so a version
# change without an entry stops here rather than in a package that lies.
set(changelog_source ${PROJECT_SOURCE_DIR}/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog_source})
file(READ ${changelog_source} changelog_text)
string(REGEX MATCH "^[^\n]*" changelog_head "${changelog_text}")
if(NOT changelog_head MATCHES "^tolvik \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "debian/changelog starts with \"${changelog_head}\": "
                      "add an entry for tolvik ${PROJECT_VERSION} on top")
endif()
if(TOLVIK_INSTALL_PACKAGE_DOCS)
  # Signed, as the package's maintainer, by whoever builds it.
  string(REGEX REPLACE "\n -- [^<\n]+<[^>\n]+>  " "\n -- ${TOLVIK_MAINTAINER}  " changelog_text "${changelog_text}")
  set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog)
  file(CONFIGURE OUTPUT ${changelog} CONTENT "${changelog_text}" @ONLY)
  add_custom_command(OUTPUT ${changelog}.gz
    COMMAND gzip -9 -n -c ${changelog} > ${changelog}.gz
    DEPENDS ${changelog}
    COMMENT "Compressing the changelog")
  add_custom_target(tolvik-changelog ALL DEPENDS ${changelog}.gz)
  install(FILES ${changelog}.gz debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# tolvik-cli's bash completion, where bash-completion looks for it by the command's name.
install(FILES src/cli/tolvik-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tolvik-cli)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "TOLVIK")
# GPL-3.0-or-later; the package's copyright file (debian/copyright) says so in Debian's form.
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/COPYING)
set(CPACK_PACKAGE_CONTACT "${TOLVIK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Front end for a serial-port programmer of AT89C, AT89S and AT90S chips")
# Debian wants the extended description in lines of at most 80 characters.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "TOLVIK drives a device programmer on a serial port that programs\n"
  "8051-family flash microcontrollers (AT89C1051/2051/4051, AT89C51/52/55,\n"
  "AT89S8252/S53) and small AVR parts (AT90S2313/8535/1200). It has a\n"
  "window (tolvik), a command-line front end for scripts and production\n"
  "lines (tolvik-cli), and a virtual programmer on a pseudo-terminal for\n"
  "trying it without hardware (tolvik-emu).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# strip alone leaves the compilers' .comment and .note sections in the binaries.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/strip_notes.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Qt libraries come from dpkg-shlibdeps; the platform plugins that show the window are
# loaded at run time, so no library names them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info")
if(TOLVIK_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TOLVIK_HOMEPAGE}")
endif()
# No maintainer scripts: udev notices a new rules file by itself, and the rule acts only on
# adapters the user names, when they appear.
include(CPack)
