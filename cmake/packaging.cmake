# `cpack -G DEB` in the build tree makes tolvik_VERSION_ARCH.deb of everything installed:
# the program, tolvik-cli with its man page, tolvik-emu, the menu entry, the icon and the
# MIME type of Intel HEX files.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "TOLVIK")
set(CPACK_PACKAGE_CONTACT "TOLVIK maintainers <tolvik@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Front end for a serial-port programmer of AT89C, AT89S and AT90S chips")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "TOLVIK drives a device programmer on a serial port that programs 8051-family flash\n"
  "microcontrollers (AT89C1051/2051/4051, AT89C51/52/55, AT89S8252/S53) and small AVR\n"
  "parts (AT90S2313/8535/1200). It has a window (tolvik), a command-line front end for\n"
  "scripts and production lines (tolvik-cli), and a virtual programmer on a\n"
  "pseudo-terminal for trying it without hardware (tolvik-emu).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Qt libraries come from dpkg-shlibdeps; the platform plugins that show the window are
# loaded at run time, so no library names them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info")
include(CPack)
