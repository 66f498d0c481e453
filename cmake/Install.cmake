# Installation layout (GNU install folders under CMAKE_INSTALL_PREFIX, /usr in the .deb):
#
#   bin/sendora, bin/tessaly-cli, bin/lumetta-printer-sim, bin/lumetta-vpk
#   <libdir>/lumetta-sendora/libtessaly.so, libnavrelio.so   found through the programs' run
#     libsendora-platform.so (the platform layer, one copy   path ($ORIGIN/../<libdir>/...)
#     per process), libsendora-cups.so (the CUPS back end,
#     loaded only when CUPS is the spooler)
#   share/doc/lumetta-sendora/                               licence (copyright), changes
#                                                             (changelog.gz), docs/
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
install(TARGETS tessaly navrelio platform platform_cups
        LIBRARY DESTINATION ${SENDORA_INSTALL_PKGLIBDIR} NAMELINK_SKIP)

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
endif()

# Every Debian package carries its licence (machine-readable, pointing to the common licence)
# and its changes in Debian's form, gzip -9n so the same text always gives the same bytes.
find_program(SENDORA_GZIP gzip REQUIRED)
set(debian_changelog ${PROJECT_BINARY_DIR}/debian/changelog)
add_custom_command(OUTPUT ${debian_changelog}.gz
                   COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/CHANGELOG.md
                           -DOUTPUT=${debian_changelog} -DSOURCE=lumetta-sendora
                           -DVERSION=${SENDORA_VERSION_FULL} -DEPOCH=${SENDORA_SOURCE_DATE_EPOCH}
                           "-DMAINTAINER=Lumetta Sendora maintainers <maintainers@lumetta-sendora.invalid>"
                           -P ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake
                   COMMAND ${SENDORA_GZIP} -9nf ${debian_changelog}
                   DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md
                           ${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake
                   COMMENT "Writing the Debian changelog"
                   VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${debian_changelog}.gz)
foreach(package IN ITEMS lumetta-sendora lumetta-sendora-gui lumetta-sendora-sample-driver)
  if(package STREQUAL "lumetta-sendora")
    set(options)
  elseif(package STREQUAL "lumetta-sendora-gui")
    if(NOT SENDORA_BUILD_GUI)
      continue()
    endif()
    set(options COMPONENT gui)
  else()
    set(options COMPONENT sample-driver EXCLUDE_FROM_ALL)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright ${debian_changelog}.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} ${options})
endforeach()
# The program's documents beside them (the --json report's format, the dialogs' pictures).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumetta-sendora)
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/lumetta-sendora.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME lumetta-sendora)
if(SENDORA_BUILD_GUI)
  install(FILES ${PROJECT_SOURCE_DIR}/data/debian/lumetta-sendora-gui.lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME lumetta-sendora-gui
          COMPONENT gui)
endif()
