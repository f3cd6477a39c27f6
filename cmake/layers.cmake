# Each folder under src/ is one layer and one static library. A library's users see only the headers
# of the folders it declares (its own folder and what it links PUBLIC), so an include of a folder
# that a layer may not use fails to compile instead of quietly building.
#
# velmora_layer(TARGET FOLDER) makes TARGET from src/FOLDER and exports the include root that holds
# FOLDER alone: a private directory in the build tree with one link to the source folder.
function(velmora_layer target folder)
  add_library(${target} STATIC)
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()
