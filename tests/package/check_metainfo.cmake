# SPDX-License-Identifier: GPL-3.0-or-later
# The AppStream metadata is valid (checked offline: no screenshot or home page is
# fetched) and agrees with what is installed beside it: it launches the menu entry, gives
# the MIME type the entry declares, names each installed program, and, given a home page
# (HOMEPAGE), names it and shows from under it the screenshots that the checkout keeps in
# docs/ (the main window's, docs/window.png, first). Without one it names no address at all,
# and nowhere a placeholder's.
execute_process(COMMAND ${APPSTREAMCLI} validate --no-net --explain ${METAINFO}
                OUTPUT_VARIABLE report ERROR_VARIABLE report RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "appstreamcli validate refused ${METAINFO}:\n${report}")
endif()

file(READ ${METAINFO} info)
file(READ ${DESKTOP_FILE} entry)
get_filename_component(desktop_id ${DESKTOP_FILE} NAME)
set(problems "")
if(NOT info MATCHES "<launchable type=\"desktop-id\">${desktop_id}</launchable>")
  list(APPEND problems "no launchable ${desktop_id}")
endif()

string(REGEX MATCH "\nMimeType=([^\n]*)" _ "${entry}")
string(REGEX REPLACE ";$" "" entry_types "${CMAKE_MATCH_1}")
string(REGEX MATCHALL "<mediatype>[^<]+</mediatype>" info_types "${info}")
string(REGEX REPLACE "</?mediatype>" "" info_types "${info_types}")
list(JOIN info_types ";" info_types)
if(NOT info_types STREQUAL entry_types)
  list(APPEND problems "media types ${info_types}, the menu entry's ${entry_types}")
endif()

string(REGEX MATCHALL "<binary>[^<]+</binary>" binaries "${info}")
string(REGEX REPLACE "</?binary>" "" binaries "${binaries}")
list(SORT binaries)
list(SORT PROGRAMS)
list(JOIN binaries " " binaries)
list(JOIN PROGRAMS " " programs)
if(NOT binaries STREQUAL programs)
  list(APPEND problems "binaries ${binaries}, installed programs ${programs}")
endif()

if(info MATCHES "example\\.(org|com|net)|org\\.example")
  list(APPEND problems "a placeholder address or id")
endif()
if(NOT HOMEPAGE)
  if(info MATCHES "<url|<image")
    list(APPEND problems "an address, with no home page given")
  endif()
else()
  if(NOT info MATCHES "<url type=\"homepage\">${HOMEPAGE}</url>")
    list(APPEND problems "no home page ${HOMEPAGE}")
  endif()
  if(NOT info MATCHES "<image>${HOMEPAGE}/docs/window\\.png</image>")
    list(APPEND problems "no screenshot at ${HOMEPAGE}/docs/window.png")
  endif()
  # Every screenshot named is one the checkout keeps in docs/.
  string(REGEX MATCHALL "<image>[^<]+</image>" images "${info}")
  foreach(image IN LISTS images)
    if(NOT image MATCHES "/(docs/[^/<]+\\.png)</image>$")
      list(APPEND problems "a screenshot outside docs/: ${image}")
    elseif(NOT EXISTS ${SOURCE_DIR}/${CMAKE_MATCH_1})
      list(APPEND problems "${CMAKE_MATCH_1} is not in the checkout")
    endif()
  endforeach()
endif()

if(problems)
  string(REPLACE ";" "\n  " problems "${problems}")
  message(FATAL_ERROR "${METAINFO}:\n  ${problems}")
endif()
