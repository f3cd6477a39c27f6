# The window and the command-line tool look for their files in their own folder. These put the
# sample language file and the user guide there in the build tree too, so a program started from
# the build shows the real captions and opens its guide.
set(VELMORA_HELP_PDF ${CMAKE_BINARY_DIR}/docs/help.pdf CACHE INTERNAL "The manual as built")

# velmora_files_beside(TARGET [EXTRA_OUTPUT_VAR]): TARGET's executable must be built into the
# current binary folder. The list of files made is stored in EXTRA_OUTPUT_VAR when given.
function(velmora_files_beside target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  add_custom_command(
    OUTPUT ${dir}/lang.ini
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/data/lang.ini ${dir}/lang.ini
    DEPENDS ${CMAKE_SOURCE_DIR}/data/lang.ini
    VERBATIM)
  add_custom_command(
    OUTPUT ${dir}/help.pdf
    COMMAND ${CMAKE_COMMAND} -E copy ${VELMORA_HELP_PDF} ${dir}/help.pdf
    DEPENDS ${VELMORA_HELP_PDF} velmora-help-pdf
    VERBATIM)
  add_custom_target(${target}-files DEPENDS ${dir}/lang.ini ${dir}/help.pdf)
  add_dependencies(${target} ${target}-files)
endfunction()
