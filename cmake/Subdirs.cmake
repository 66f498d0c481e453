# Adds every listed subfolder that has a CMakeLists.txt, so parts can land one at a time.
function(sendora_add_existing_subdirs)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
