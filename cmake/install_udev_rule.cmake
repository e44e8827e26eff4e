# Run by `cmake --install` (and by the package builds, which install under /usr): puts the
# udev rule `tolvik_udev_rule` in PREFIX/lib/udev/rules.d when udev reads that folder,
# that is under the prefixes /usr and /usr/local; elsewhere it says how to add it by hand.
set(tolvik_rule_name 60-tolvik-usb-serial-latency.rules)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/udev/rules.d" TYPE FILE FILES "${tolvik_udev_rule}")
else()
  message(STATUS "Not installed: ${tolvik_rule_name}, as udev reads no rules under ${CMAKE_INSTALL_PREFIX}. "
                 "To give USB serial adapters a 1 ms latency timer, as root: "
                 "cp ${tolvik_udev_rule} /etc/udev/rules.d/ && udevadm control --reload-rules && "
                 "udevadm trigger --subsystem-match=tty --sysname-match='ttyUSB*' --action=add")
endif()
