# Installation layout (GNU install folders under CMAKE_INSTALL_PREFIX):
#
#   bin/sendora, bin/lumetta-printer-sim
#   <libdir>/lumetta-sendora/libtessaly.so, libnavrelio.so   found through the program's run
#                                                             path ($ORIGIN/../<libdir>/...)
#   share/lumetta-sendora/translations/                      the dialogs' translations
#   share/applications/lumetta-sendora.desktop
#   share/icons/hicolor/<n>x<n>/apps/lumetta-sendora.png
#
# Included before the subfolders, so they can use the variables and functions below; the
# program's own targets are installed once every folder has been configured.

set(SENDORA_INSTALL_PKGLIBDIR ${CMAKE_INSTALL_LIBDIR}/lumetta-sendora)
set(SENDORA_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/lumetta-sendora)
set(SENDORA_INSTALL_TRANSLATIONSDIR ${SENDORA_INSTALL_DATADIR}/translations)
# The translations folder as seen from the installed program's folder, for code that looks
# for its translations relative to /proc/self/exe.
file(RELATIVE_PATH SENDORA_TRANSLATIONS_FROM_BINDIR
     /${CMAKE_INSTALL_BINDIR} /${SENDORA_INSTALL_TRANSLATIONSDIR})

# Installs translation files (.qm and the like) where the installed program looks for them.
function(sendora_install_translations)
  install(FILES ${ARGN} DESTINATION ${SENDORA_INSTALL_TRANSLATIONSDIR})
endfunction()

function(_sendora_install_program)
  if(TARGET sendora)
    install(TARGETS sendora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  foreach(lib IN ITEMS tessaly navrelio)
    if(TARGET ${lib})
      install(TARGETS ${lib} LIBRARY DESTINATION ${SENDORA_INSTALL_PKGLIBDIR} NAMELINK_SKIP)
    endif()
  endforeach()
  if(TARGET lumetta-printer-sim)
    install(TARGETS lumetta-printer-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()

  set(icon_dir ${PROJECT_SOURCE_DIR}/sendora/resources/images)
  set(have_icon FALSE)
  foreach(size IN ITEMS 16 24 32 48 64 128 256)
    if(EXISTS ${icon_dir}/app100-${size}.png)
      install(FILES ${icon_dir}/app100-${size}.png
              DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
              RENAME lumetta-sendora.png)
      set(have_icon TRUE)
    endif()
  endforeach()
  set(desktop ${PROJECT_BINARY_DIR}/lumetta-sendora.desktop)
  string(CONCAT desktop_text
         "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.5\n"
         "Name=Lumetta Sendora\n"
         "GenericName=Label printer transfer\n"
         "Comment=Send a Transfer Package to the label printers of the Lumetta family\n"
         "Exec=sendora\n"
         "Terminal=false\n"
         "Categories=Utility;\n")
  if(have_icon)
    string(APPEND desktop_text "Icon=lumetta-sendora\n")
  endif()
  file(WRITE ${desktop} "${desktop_text}")
  install(FILES ${desktop} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _sendora_install_program)
