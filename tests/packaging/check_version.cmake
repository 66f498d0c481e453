# The version and the file time Version.cmake finds, in a scratch repository of one commit
# made at a known time: between releases 1.2.3+gitYYYYMMDD.HASH (the commit's day in UTC),
# tagged v1.2.3 the plain version; the file time is the commit's unless the caller sets one;
# a source tree inside another repository takes neither from it.
#   cmake -DGIT=git -DVERSION_SCRIPT=Version.cmake -DWORK=folder -P check_version.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/CHANGELOG.md "# Changelog\n")
set(ENV{GIT_AUTHOR_NAME} tester)
set(ENV{GIT_AUTHOR_EMAIL} tester@example.invalid)
set(ENV{GIT_COMMITTER_NAME} tester)
set(ENV{GIT_COMMITTER_EMAIL} tester@example.invalid)
# 23:30 on 1 March 2026 west of Greenwich is already 2 March in UTC.
set(ENV{GIT_AUTHOR_DATE} "2026-03-01T23:30:00-0500")
set(ENV{GIT_COMMITTER_DATE} "2026-03-01T23:30:00-0500")
foreach(step IN ITEMS "init -q" "add CHANGELOG.md" "commit -q -m first")
  separate_arguments(arguments UNIX_COMMAND "${step}")
  execute_process(COMMAND ${GIT} ${arguments} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "git ${step} failed")
  endif()
endforeach()
execute_process(COMMAND ${GIT} rev-parse HEAD WORKING_DIRECTORY ${WORK}
                OUTPUT_VARIABLE hash OUTPUT_STRIP_TRAILING_WHITESPACE)
string(SUBSTRING ${hash} 0 7 hash)

function(expect source what case caller_epoch)
  unset(ENV{SOURCE_DATE_EPOCH})
  if(NOT caller_epoch STREQUAL "")
    set(ENV{SOURCE_DATE_EPOCH} ${caller_epoch})
  endif()
  set(PROJECT_VERSION 1.2.3)
  set(PROJECT_SOURCE_DIR ${source})
  include(${VERSION_SCRIPT})
  if(NOT "${SENDORA_VERSION_FULL} ${SENDORA_SOURCE_DATE_EPOCH}" STREQUAL what)
    message(FATAL_ERROR "${case}: \"${SENDORA_VERSION_FULL} ${SENDORA_SOURCE_DATE_EPOCH}\", "
                        "expected \"${what}\"")
  endif()
endfunction()

# 2026-03-02 04:30:00 UTC
expect(${WORK} "1.2.3+git20260302.${hash} 1772425800" "untagged" "")
expect(${WORK} "1.2.3+git20260302.${hash} 1700000000" "untagged, the caller's time" 1700000000)
execute_process(COMMAND ${GIT} tag v1.2.3 WORKING_DIRECTORY ${WORK})
expect(${WORK} "1.2.3 1772425800" "tagged" "")
# A source tree inside another repository (a tarball unpacked there) is not that repository:
# its time is its changelog's.
file(WRITE ${WORK}/unpacked/CHANGELOG.md "# Changelog\n")
file(TIMESTAMP ${WORK}/unpacked/CHANGELOG.md changed "%s" UTC)
expect(${WORK}/unpacked "1.2.3 ${changed}" "unpacked inside a repository" "")
file(REMOVE_RECURSE ${WORK})
