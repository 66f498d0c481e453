# The version the programs and the packages carry. A tagged release (tag v<version> or
# <version> on the last commit) is the project's version; a build between releases says so:
# <version>+gitYYYYMMDD.HASH, from the last commit's date (UTC) and hash. Without git (a source
# tarball, also one unpacked inside another repository) it is the project's version.
#
# SENDORA_SOURCE_DATE_EPOCH is the time the packages' files carry, so two builds of one commit
# give the same bytes: the caller's SOURCE_DATE_EPOCH, else the last commit's time, else the
# time of CHANGELOG.md.
set(SENDORA_VERSION_FULL ${PROJECT_VERSION})
set(SENDORA_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
find_package(Git QUIET)
if(GIT_FOUND)
  # Only the project's own repository counts, not one a source tarball was unpacked into.
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE git_top ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(git_top "${git_top}" REALPATH)
  get_filename_component(source_top "${PROJECT_SOURCE_DIR}" REALPATH)
endif()
if(GIT_FOUND AND git_top STREQUAL source_top)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC
                          ${GIT_EXECUTABLE} log -1 --format=%H%x20%ct%x20%cd --date=format-local:%Y%m%d
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  RESULT_VARIABLE git_status OUTPUT_VARIABLE git_head ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(git_status EQUAL 0 AND git_head MATCHES "^([0-9a-f]+) ([0-9]+) ([0-9]+)$")
    set(git_hash ${CMAKE_MATCH_1})
    set(git_day ${CMAKE_MATCH_3})
    if(SENDORA_SOURCE_DATE_EPOCH STREQUAL "")
      set(SENDORA_SOURCE_DATE_EPOCH ${CMAKE_MATCH_2})
    endif()
    execute_process(COMMAND ${GIT_EXECUTABLE} tag --points-at HEAD --list v${PROJECT_VERSION}
                            ${PROJECT_VERSION}
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE git_tags ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(git_tags STREQUAL "")
      string(SUBSTRING ${git_hash} 0 7 git_short)
      set(SENDORA_VERSION_FULL ${PROJECT_VERSION}+git${git_day}.${git_short})
    endif()
    # A new commit, checkout or tag configures again, so the version never goes stale.
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute
                            --git-path logs/HEAD --git-path packed-refs --git-common-dir
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE git_files ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "\n" ";" git_files "${git_files}")
    list(POP_BACK git_files git_common)
    list(APPEND git_files ${git_common}/refs/tags)
    foreach(file IN LISTS git_files)
      if(EXISTS ${file})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
      endif()
    endforeach()
  endif()
endif()
if(SENDORA_SOURCE_DATE_EPOCH STREQUAL "")
  file(TIMESTAMP ${PROJECT_SOURCE_DIR}/CHANGELOG.md SENDORA_SOURCE_DATE_EPOCH "%s" UTC)
endif()
