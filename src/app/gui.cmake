# The window with its dialogs (velmora_gui) and the product executable.
set_property(TARGET velmora_gui PROPERTY AUTORCC ON)
target_sources(velmora_gui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/main_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/info_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/single_instance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/resources/app.qrc
)

add_executable(velmora-usb-link ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(velmora-usb-link PRIVATE velmora_gui)
