# Installation and the Debian package.
#
# The window finds its files through its own folder, so the program and its files share one folder,
# <prefix>/lib/velmora-usb-link/, and <prefix>/bin holds links to the two programs:
#   velmora-usb-link, velmora-link    the window and the command-line tool
#   lang.ini                          sample language file (English and Chinese)
#   help.pdf                          the user guide
#   *.db3, version_control.ini        the vendor's firmware database and upgrade rules; not shipped,
#                                     the user copies them here (see docs/user-guide.md)
# plus the udev rule, the desktop entry, the icon, the manual pages and the bash completion of
# velmora-link in their system places.

set(VELMORA_PROGRAM_DIR lib/velmora-usb-link)

install(TARGETS velmora-usb-link RUNTIME DESTINATION ${VELMORA_PROGRAM_DIR})
# velmora-link installs itself into the same folder (tools/link).
install(FILES ${CMAKE_SOURCE_DIR}/data/lang.ini DESTINATION ${VELMORA_PROGRAM_DIR})
if(TARGET velmora-help-pdf)
  install(FILES ${VELMORA_HELP_PDF} DESTINATION ${VELMORA_PROGRAM_DIR})
endif()

# Relative links, so the same tree works under any prefix and inside the package. The program
# resolves the link through /proc/self/exe and still finds its files.
set(link_dir ${CMAKE_BINARY_DIR}/packaging/bin)
file(MAKE_DIRECTORY ${link_dir})
foreach(program velmora-usb-link velmora-link)
  file(CREATE_LINK ../${VELMORA_PROGRAM_DIR}/${program} ${link_dir}/${program} SYMBOLIC)
  install(FILES ${link_dir}/${program} DESTINATION bin)
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/data/60-velmora-usb-link.rules DESTINATION lib/udev/rules.d)
install(FILES ${CMAKE_SOURCE_DIR}/data/velmora-usb-link.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/icons/velmora-usb-link.svg
        DESTINATION share/icons/hicolor/scalable/apps)

# Manual pages: the version filled in at configure time (the tests read these), compressed for
# installation as Debian does.
find_program(VELMORA_GZIP gzip REQUIRED)
set(man_gz)
foreach(page velmora-usb-link velmora-link)
  configure_file(${CMAKE_SOURCE_DIR}/data/man/${page}.1.in ${VELMORA_MAN_DIR}/${page}.1 @ONLY)
  add_custom_command(
    OUTPUT ${VELMORA_MAN_DIR}/gz/${page}.1.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${VELMORA_MAN_DIR}/${page}.1 ${VELMORA_MAN_DIR}/gz/${page}.1
    COMMAND ${VELMORA_GZIP} -9nf ${VELMORA_MAN_DIR}/gz/${page}.1
    DEPENDS ${VELMORA_MAN_DIR}/${page}.1
    VERBATIM)
  list(APPEND man_gz ${VELMORA_MAN_DIR}/gz/${page}.1.gz)
endforeach()
add_custom_target(velmora-man-pages ALL DEPENDS ${man_gz})
install(FILES ${man_gz} DESTINATION share/man/man1)
install(FILES ${CMAKE_SOURCE_DIR}/data/bash-completion/velmora-link
        DESTINATION share/bash-completion/completions)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora-usb-link)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Set up and upgrade brushless ESCs through the USB Link Adaptor")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Velmora USB LINK developers <velmora-usb-link@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# CPack puts the summary above this text.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Shows the seven user settings of an ESC attached to the USB Link Adaptor,\n\
sends changed settings, restores the factory settings and upgrades the\n\
firmware from the vendor's firmware database. Ships the window, the\n\
command-line tool velmora-link with its bash completion, the udev rule\n\
for the adaptor, a sample language file, the user guide and manual pages.")
# Library dependencies come from the binaries; the platform plugins are loaded at run time, so
# they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# Help > Help... opens the PDF through the desktop's file associations. The Chinese captions need a
# CJK font or they show as boxes; the small one first, any of them will do. Qt's translations put
# the OK, Yes, No and Cancel of its boxes in Chinese too.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "xdg-utils, fonts-wqy-microhei | fonts-noto-cjk | fonts-wqy-zenhei, qt6-translations-l10n")
include(CPack)
