# SPDX-License-Identifier: GPL-3.0-or-later
# Run by `cmake --install` (and by the CPack package build, which installs under /usr):
# puts the udev rule `tolvik_udev_rule` in PREFIX/lib/udev/rules.d as 60-tolvik.rules when
# udev reads that folder, that is under the prefixes /usr and /usr/local; elsewhere it says
# how to add it by hand. The Debian source package leaves it to dh_installudev.
set(tolvik_rule_name 60-tolvik.rules)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/udev/rules.d" TYPE FILE FILES "${tolvik_udev_rule}"
       RENAME ${tolvik_rule_name})
else()
  message(STATUS "Not installed: ${tolvik_rule_name}, as udev reads no rules under ${CMAKE_INSTALL_PREFIX}. "
                 "To give the USB serial adapters you name a 1 ms latency timer, as root: "
                 "cp ${tolvik_udev_rule} /etc/udev/rules.d/${tolvik_rule_name}, and name each adapter "
                 "as ${CMAKE_INSTALL_PREFIX}/${tolvik_docdir}/examples/59-tolvik-adapter.rules says")
endif()
