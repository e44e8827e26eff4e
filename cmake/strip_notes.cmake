# SPDX-License-Identifier: GPL-3.0-or-later
# Run by cpack on the staged files, after they were stripped: removes the .comment and
# .note sections of the programs, as Debian's own packaging does.
find_program(OBJCOPY NAMES objcopy)
if(NOT OBJCOPY)
  message(FATAL_ERROR "objcopy missing (binutils): cannot strip the programs' notes")
endif()
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*")
if(NOT programs)
  message(FATAL_ERROR "no programs staged in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin")
endif()
foreach(program ${programs})
  execute_process(COMMAND ${OBJCOPY} --remove-section=.comment --remove-section=.note ${program}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "objcopy failed on ${program}")
  endif()
endforeach()
