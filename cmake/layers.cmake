# SPDX-License-Identifier: GPL-3.0-or-later
# tolvik_layer_headers(TARGET FOLDER HEADER...): makes HEADERs (paths relative to the
# calling directory) the only headers that TARGET and whatever links it can include, as
# "FOLDER/name.h". Each layer's headers stand in an include folder of their own in the
# build tree, and a target sees only its own folder and those of the layers it links, so
# an include that points up the layers (operations including the window, the link
# including an operation) fails to compile instead of becoming a quiet dependency.
function(tolvik_layer_headers target folder)
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(header IN LISTS ARGN)
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${folder}/${name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# tolvik_layer(TARGET FOLDER): the same for every header of the calling directory.
function(tolvik_layer target folder)
  file(GLOB headers RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  tolvik_layer_headers(${target} ${folder} ${headers})
endfunction()
