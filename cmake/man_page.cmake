include(GNUInstallDirs)

# tolvik_man_page(PAGE): installs the man page PAGE (a path relative to the calling
# directory, e.g. tolvik.1) compressed, as Debian keeps them, in its section's folder.
function(tolvik_man_page page)
  get_filename_component(name ${page} NAME)
  string(REGEX MATCH "[0-9]$" section ${name})
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND gzip -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/${page} > ${compressed}
    DEPENDS ${page}
    COMMENT "Compressing the ${name} man page")
  add_custom_target(${name}-man ALL DEPENDS ${compressed})
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
