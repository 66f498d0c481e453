# Checks one manual page: groff renders it without a warning (-ww), and every long option the
# program's --help prints appears in the page.
#   cmake -DGROFF=groff -DPAGE=page.1 -DPROGRAM=/path/to/program -P check_man_page.cmake
execute_process(COMMAND ${GROFF} -man -ww -z ${PAGE}
                RESULT_VARIABLE status ERROR_VARIABLE warnings OUTPUT_QUIET)
if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "${PAGE} does not render cleanly:\n${warnings}")
endif()

# A page of a file format has no program to compare with.
if(NOT PROGRAM)
  return()
endif()
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE usage ERROR_VARIABLE usage_error
                RESULT_VARIABLE help_status)
if(NOT help_status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed (${help_status}): ${usage_error}")
endif()
file(READ ${PAGE} page)
string(REPLACE "\\-" "-" page "${page}")
string(REGEX MATCHALL "--[a-z][a-z-]*" options "${usage}")
list(REMOVE_DUPLICATES options)
if(options STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help lists no option")
endif()
foreach(option IN LISTS options)
  string(FIND "${page}" "${option}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${PAGE} does not describe ${option}")
  endif()
endforeach()
