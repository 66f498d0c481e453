# The distribution's hardening flags, as dpkg-buildflags gives them (with hardening=+all unless
# the caller chose DEB_BUILD_MAINT_OPTIONS), for the build the packages are made from: fortified
# libc calls, stack protector, relro and bind-now, and the source folder mapped away so the
# binaries do not depend on where they were built. The build type keeps choosing the
# optimisation, and the packages are stripped, so -O2 and -g are left to it. The sanitizer and
# fuzzing builds are never packaged and keep their own flags.
set(default_flags OFF)
find_program(SENDORA_DPKG_BUILDFLAGS dpkg-buildflags)
if(SENDORA_DPKG_BUILDFLAGS AND NOT SENDORA_SANITIZE AND NOT SENDORA_FUZZ)
  set(default_flags ON)
endif()
option(SENDORA_DISTRIBUTION_FLAGS "Build with the flags dpkg-buildflags gives (packaged builds)"
       ${default_flags})
if(SENDORA_DISTRIBUTION_FLAGS)
  if(NOT SENDORA_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "SENDORA_DISTRIBUTION_FLAGS needs dpkg-buildflags (dpkg-dev)")
  endif()
  set(maint_options "$ENV{DEB_BUILD_MAINT_OPTIONS}")
  if(maint_options STREQUAL "")
    set(maint_options "hardening=+all")
  endif()
  foreach(kind IN ITEMS CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=${maint_options}
                            "DEB_CFLAGS_MAINT_STRIP=-O2 -g" "DEB_CXXFLAGS_MAINT_STRIP=-O2 -g"
                            ${SENDORA_DPKG_BUILDFLAGS} --get ${kind}
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE flags RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed (${status})")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    set(distribution_${kind} ${flags})
  endforeach()
  add_compile_options(${distribution_CPPFLAGS}
                      "$<$<COMPILE_LANGUAGE:C>:${distribution_CFLAGS}>"
                      "$<$<COMPILE_LANGUAGE:CXX>:${distribution_CXXFLAGS}>")
  add_link_options(${distribution_LDFLAGS})
endif()
