# Looks into the .deb that package_deb_build made: every file the package promises is in
# it, nothing else lands in /usr/bin, and the Qt libraries and plugins are declared.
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
    ./usr/share/metainfo/org.example.tolvik.metainfo.xml
    ./usr/share/mime/packages/tolvik.xml
    ./usr/share/doc/tolvik/copyright
    ./usr/share/doc/tolvik/changelog.gz
    ./usr/lib/udev/rules.d/60-tolvik-usb-serial-latency.rules)
  string(REGEX REPLACE "([.+])" "\\\\\\1" pattern "${path}")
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
