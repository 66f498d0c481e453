# Manual pages and bash completion, and the checks that keep them true: each page renders
# without a groff warning and names every option its program's --help lists.
set(SENDORA_MAN_PAGES sendora tessaly-cli lumetta-printer-sim)
foreach(page IN LISTS SENDORA_MAN_PAGES)
  install(FILES ${PROJECT_SOURCE_DIR}/data/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/data/completion/sendora
              ${PROJECT_SOURCE_DIR}/data/completion/tessaly-cli
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

if(BUILD_TESTING)
  find_program(SENDORA_GROFF groff REQUIRED)
  foreach(page IN LISTS SENDORA_MAN_PAGES)
    add_test(NAME man.${page}
             COMMAND ${CMAKE_COMMAND} -DGROFF=${SENDORA_GROFF}
                     -DPAGE=${PROJECT_SOURCE_DIR}/data/man/${page}.1
                     -DPROGRAM=$<TARGET_FILE:${page}>
                     -P ${PROJECT_SOURCE_DIR}/tests/check_man_page.cmake)
  endforeach()
  find_program(SENDORA_BASH bash REQUIRED)
  add_test(NAME completion.offers
           COMMAND ${SENDORA_BASH} ${PROJECT_SOURCE_DIR}/tests/completion_test.sh
                   ${PROJECT_SOURCE_DIR}/data)
endif()
