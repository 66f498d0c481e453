# Manual pages and bash completion, and the checks that keep them true: each page renders
# without a groff warning and names every option its program's --help lists.
# Pages are installed compressed with gzip -9n: no name or time stamp inside, so the same page
# always gives the same bytes.
# Section 1 pages belong to a program each; vpk.5 describes the package format.
set(SENDORA_MAN_PAGES sendora tessaly-cli lumetta-printer-sim lumetta-vpk)
find_program(SENDORA_GZIP gzip REQUIRED)
set(packed_pages "")
foreach(page IN LISTS SENDORA_MAN_PAGES ITEMS vpk.5)
  if(page MATCHES "\\.([0-9])$")
    set(section ${CMAKE_MATCH_1})
    set(file ${page})
  else()
    set(section 1)
    set(file ${page}.1)
  endif()
  set(source ${PROJECT_SOURCE_DIR}/data/man/${file})
  set(copy ${PROJECT_BINARY_DIR}/man/${file})
  add_custom_command(OUTPUT ${copy}.gz
                     COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
                     COMMAND ${SENDORA_GZIP} -9nf ${copy}
                     DEPENDS ${source}
                     COMMENT "Compressing the manual page ${file}"
                     VERBATIM)
  list(APPEND packed_pages ${copy}.gz)
  install(FILES ${copy}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${packed_pages})
install(FILES ${PROJECT_SOURCE_DIR}/data/completion/sendora
              ${PROJECT_SOURCE_DIR}/data/completion/tessaly-cli
              ${PROJECT_SOURCE_DIR}/data/completion/lumetta-vpk
              ${PROJECT_SOURCE_DIR}/data/completion/lumetta-printer-sim
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

if(BUILD_TESTING)
  find_program(SENDORA_GROFF groff REQUIRED)
  foreach(page IN LISTS SENDORA_MAN_PAGES)
    add_test(NAME man.${page}
             COMMAND ${CMAKE_COMMAND} -DGROFF=${SENDORA_GROFF}
                     -DPAGE=${PROJECT_SOURCE_DIR}/data/man/${page}.1
                     -DPROGRAM=$<TARGET_FILE:${page}>
                     -P ${PROJECT_SOURCE_DIR}/tests/check_man_page.cmake)
    # Each program names itself and the version its package carries.
    string(REPLACE "+" "\\+" version_pattern "${SENDORA_VERSION_FULL}")
    add_test(NAME version.${page} COMMAND ${page} --version)
    set_tests_properties(version.${page} PROPERTIES
                         PASS_REGULAR_EXPRESSION "^${page} \\(Lumetta Sendora\\) ${version_pattern}\n$")
  endforeach()
  add_test(NAME man.vpk.5
           COMMAND ${CMAKE_COMMAND} -DGROFF=${SENDORA_GROFF}
                   -DPAGE=${PROJECT_SOURCE_DIR}/data/man/vpk.5
                   -P ${PROJECT_SOURCE_DIR}/tests/check_man_page.cmake)
  find_program(SENDORA_BASH bash REQUIRED)
  add_test(NAME completion.offers
           COMMAND ${SENDORA_BASH} ${PROJECT_SOURCE_DIR}/tests/completion_test.sh
                   ${PROJECT_SOURCE_DIR}/data)
endif()
