# SPDX-License-Identifier: GPL-3.0-or-later
# Every option and every fault that `tolvik-emu --help` offers has its own entry in the
# man page, so that the page cannot fall behind the program.
execute_process(COMMAND ${EMULATOR} --help OUTPUT_VARIABLE help RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${EMULATOR} --help failed: ${failed}")
endif()
file(READ ${MAN_PAGE} page)

# Options stand at the start of a help line, faults indented under --fault.
string(REGEX MATCHALL "\n  --[a-z-]+" options "${help}")
string(REGEX MATCHALL "\n    [a-z-]+[= ]" faults "${help}")
list(LENGTH options option_count)
list(LENGTH faults fault_count)
if(option_count LESS 2 OR fault_count LESS 2)
  message(FATAL_ERROR "the help's layout is not the one this check reads:\n${help}")
endif()

set(missing "")
foreach(entry ${options} ${faults})
  string(STRIP "${entry}" name)
  string(REGEX REPLACE "[= ]$" "" name "${name}")
  # Man pages write a minus as \-; an entry is a .TP item's tag line.
  string(REPLACE "-" "\\\\-" escaped "${name}")
  if(NOT page MATCHES "\n\\.TP\n\\.B[IR]? ${escaped}[ =\n]")
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "${MAN_PAGE} has no entry for: ${missing}")
endif()
