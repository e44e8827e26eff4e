# SPDX-License-Identifier: GPL-3.0-or-later
# The ELF inputs of the elf fuzz target, made at build time from their sources by
# make_elf_inputs.sh (the tree keeps no compiled file). Sets TOLVIK_ELF_INPUTS to the folder
# that gets seeds/elf and regressions/elf, and the target tolvik_elf_inputs that makes them;
# without the toolchains both are empty and the target's other inputs are used alone.
include_guard(GLOBAL)
find_program(TOLVIK_AVR_GCC avr-gcc)
find_program(TOLVIK_AVR_STRIP avr-strip)
find_program(TOLVIK_SDCC sdcc)
find_program(TOLVIK_OBJCOPY objcopy)
add_custom_target(tolvik_elf_inputs)
set(TOLVIK_ELF_INPUTS "")
if(TOLVIK_AVR_GCC AND TOLVIK_AVR_STRIP AND TOLVIK_SDCC AND TOLVIK_OBJCOPY)
  set(TOLVIK_ELF_INPUTS ${PROJECT_BINARY_DIR}/elf-inputs)
  set(dir ${CMAKE_CURRENT_LIST_DIR})
  add_custom_command(OUTPUT ${TOLVIK_ELF_INPUTS}/stamp
    COMMAND sh ${dir}/make_elf_inputs.sh ${PROJECT_SOURCE_DIR} ${TOLVIK_ELF_INPUTS}
    COMMAND ${CMAKE_COMMAND} -E touch ${TOLVIK_ELF_INPUTS}/stamp
    DEPENDS ${dir}/make_elf_inputs.sh ${dir}/eeprom.c ${dir}/gaps.hex ${PROJECT_SOURCE_DIR}/tests/ui/firmware/counter.c
    COMMENT "Making the ELF inputs of the fuzz target")
  add_custom_target(tolvik_elf_inputs_made ALL DEPENDS ${TOLVIK_ELF_INPUTS}/stamp)
  add_dependencies(tolvik_elf_inputs tolvik_elf_inputs_made)
else()
  message(STATUS "avr-gcc, avr-strip, sdcc or objcopy missing (gcc-avr, sdcc, binutils): "
                 "the elf fuzz target runs without its ELF seeds")
endif()
