# The hidapi backend and its plug-event watcher: the only code that includes hidapi and libudev.
target_sources(velmora_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/hidapi_backend.cpp)
target_link_libraries(velmora_core PRIVATE PkgConfig::HIDAPI PkgConfig::UDEV)
