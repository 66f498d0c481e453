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

# As Debian strips its own binaries: no .comment (the compiler's name) and no .note; a shared
# object keeps only the symbols it is linked by.
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  set(staged ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${component})
  file(GLOB_RECURSE files LIST_DIRECTORIES false ${staged}/*)
  foreach(file IN LISTS files)
    if(IS_SYMLINK ${file})
      continue()
    endif()
    file(READ ${file} magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
      continue()
    endif()
    set(unneeded "")
    if(file MATCHES "\\.so(\\.[0-9.]+)?$")
      set(unneeded --strip-unneeded)
    endif()
    execute_process(COMMAND ${CPACK_SENDORA_STRIP} --remove-section=.comment --remove-section=.note
                            ${unneeded} ${file}
                    RESULT_VARIABLE status ERROR_VARIABLE error)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "strip ${file}: ${error}")
    endif()
  endforeach()
endforeach()
