# Read by cpack before it packs: without a SOURCE_DATE_EPOCH of the caller's, the files carry
# the time the build found (the last commit's), so repeated runs give the same bytes.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_SENDORA_SOURCE_DATE_EPOCH}")
endif()
