# examples/blink.hex is what sdcc builds from examples/blink.c beside it, record for record.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${SDCC} -mmcs51 --code-size 2048 -o ${WORK_DIR}/ ${SOURCE_DIR}/examples/blink.c
                RESULT_VARIABLE failed ERROR_VARIABLE errors OUTPUT_VARIABLE errors)
if(failed)
  message(FATAL_ERROR "sdcc could not build examples/blink.c:\n${errors}")
endif()
execute_process(COMMAND ${PACKIHX} ${WORK_DIR}/blink.ihx OUTPUT_FILE ${WORK_DIR}/blink.hex
                RESULT_VARIABLE failed ERROR_QUIET)
if(failed)
  message(FATAL_ERROR "packihx failed on ${WORK_DIR}/blink.ihx")
endif()
file(STRINGS ${WORK_DIR}/blink.hex built)
file(STRINGS ${SOURCE_DIR}/examples/blink.hex shipped)
if(NOT built STREQUAL shipped)
  string(REPLACE ";" "\n" built "${built}")
  message(FATAL_ERROR "examples/blink.hex is not what examples/blink.c builds; sdcc makes:\n${built}")
endif()
