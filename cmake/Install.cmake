# Installation layout (GNU install folders under CMAKE_INSTALL_PREFIX):
#
#   bin/sendora, bin/lumetta-printer-sim
#   <libdir>/lumetta-sendora/libtessaly.so, libnavrelio.so   found through the program's run
#                                                             path ($ORIGIN/../<libdir>/...)
#   share/applications/lumetta-sendora.desktop
#   share/icons/hicolor/<n>x<n>/apps/lumetta-sendora.png
#
# Included after every folder has been configured, so all targets exist.

set(SENDORA_INSTALL_PKGLIBDIR ${CMAKE_INSTALL_LIBDIR}/lumetta-sendora)

install(TARGETS sendora lumetta-printer-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tessaly navrelio LIBRARY DESTINATION ${SENDORA_INSTALL_PKGLIBDIR} NAMELINK_SKIP)

foreach(size IN ITEMS 16 24 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/sendora/resources/images/app100-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME lumetta-sendora.png)
endforeach()
set(desktop ${PROJECT_BINARY_DIR}/lumetta-sendora.desktop)
file(WRITE ${desktop}
  "[Desktop Entry]\n"
  "Type=Application\n"
  "Version=1.5\n"
  "Name=Lumetta Sendora\n"
  "GenericName=Label printer transfer\n"
  "Comment=Send a Transfer Package to the label printers of the Lumetta family\n"
  "Exec=sendora\n"
  "Terminal=false\n"
  "Categories=Utility;\n"
  "Icon=lumetta-sendora\n")
install(FILES ${desktop} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
