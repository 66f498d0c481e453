# Installation layout (GNU install folders under CMAKE_INSTALL_PREFIX, /usr in the .deb):
#
#   bin/sendora, bin/tessaly-cli, bin/lumetta-printer-sim, bin/lumetta-vpk
#   <libdir>/lumetta-sendora/libtessaly.so, libnavrelio.so   found through the programs' run
#                                                             path ($ORIGIN/../<libdir>/...)
#   share/doc/lumetta-sendora/                               licence (copyright), changes
#
# The dialogs (component gui, with SENDORA_BUILD_GUI):
#   <libdir>/lumetta-sendora/libsendora-dialogs.so           loaded only to show a window
#   share/applications/lumetta-sendora.desktop               opens .vpk files
#   share/mime/packages/lumetta-sendora.xml                  the .vpk type, a kind of zip
#   share/icons/hicolor/...                                  program and package icons
#
# Driver packages add their information libraries under <libdir>/lumetta-sendora/ and their
# configuration under /etc/lumetta-sendora/ (install component sample-driver). The desktop,
# MIME and icon caches are refreshed by the triggers of the packages that own them.
#
# Included after every folder has been configured, so all targets exist.

install(TARGETS sendora tessaly-cli lumetta-printer-sim lumetta-vpk RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tessaly navrelio LIBRARY DESTINATION ${SENDORA_INSTALL_PKGLIBDIR} NAMELINK_SKIP)

# What a desktop shows belongs with the dialogs (component gui).
if(SENDORA_BUILD_GUI)
  foreach(size IN ITEMS 16 24 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/sendora/resources/images/app100-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME lumetta-sendora.png COMPONENT gui)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/data/application-x-lumetta-vpk.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/mimetypes COMPONENT gui)
  install(FILES ${PROJECT_SOURCE_DIR}/data/lumetta-sendora.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT gui)
  install(FILES ${PROJECT_SOURCE_DIR}/data/lumetta-sendora.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages COMPONENT gui)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumetta-sendora-gui RENAME copyright
          COMPONENT gui)
endif()
# Every Debian package carries its licence as /usr/share/doc/<package>/copyright.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumetta-sendora
        RENAME copyright)
install(FILES ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumetta-sendora)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumetta-sendora-sample-driver RENAME copyright
        COMPONENT sample-driver EXCLUDE_FROM_ALL)
