# SPDX-License-Identifier: GPL-3.0-or-later
# The menu entry opens a file with the program, for the MIME type the program's own
# definition gives *.hex files, and that definition is one update-mime-database takes.
file(READ ${DESKTOP_FILE} entry)
foreach(line "Exec=tolvik %f" "MimeType=text/x-ihex;" "Icon=tolvik" "Type=Application")
  if(NOT entry MATCHES "(^|\n)${line}\n")
    message(FATAL_ERROR "${DESKTOP_FILE} lacks the line \"${line}\":\n${entry}")
  endif()
endforeach()

set(database ${WORK_DIR}/mime)
file(REMOVE_RECURSE ${database})
file(MAKE_DIRECTORY ${database}/packages)
configure_file(${MIME_FILE} ${database}/packages/tolvik.xml COPYONLY)
execute_process(COMMAND ${UPDATE_MIME_DATABASE} ${database} RESULT_VARIABLE failed ERROR_VARIABLE errors)
if(failed)
  message(FATAL_ERROR "update-mime-database refused ${MIME_FILE}: ${errors}")
endif()
file(READ ${database}/globs2 globs)
if(NOT globs MATCHES "(^|\n)[0-9]+:text/x-ihex:\\*\\.hex\n")
  message(FATAL_ERROR "*.hex is not text/x-ihex in the database made from ${MIME_FILE}:\n${globs}\n${errors}")
endif()
