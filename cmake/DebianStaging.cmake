# Run by CPack on the staged files of each Debian package, before it packs them.
#
# GNUInstallDirs installs configuration under <prefix>/etc (so `cmake --install --prefix DIR`
# keeps it inside DIR), but for the /usr of a Debian package it belongs in /etc, as
# GNUInstallDirs itself says for that prefix. Every file there is a conffile, so an
# administrator's change survives an upgrade; the list goes where CPACK_DEBIAN_<C>_PACKAGE_
# CONTROL_EXTRA expects it (CPACK_SENDORA_CONTROL_DIR/<component>/conffiles).
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  set(staged ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component})
  if(IS_DIRECTORY ${staged}/usr/etc)
    file(COPY ${staged}/usr/etc/ DESTINATION ${staged}/etc)
    file(REMOVE_RECURSE ${staged}/usr/etc)
  endif()
  set(conffiles "")
  if(IS_DIRECTORY ${staged}/etc)
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${staged} ${staged}/etc/*)
    list(SORT files)
    foreach(file IN LISTS files)
      string(APPEND conffiles "/${file}\n")
    endforeach()
  endif()
  file(WRITE ${CPACK_SENDORA_CONTROL_DIR}/${component}/conffiles "${conffiles}")
endforeach()
