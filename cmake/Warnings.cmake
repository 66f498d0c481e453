# Every target of the project is built with these warnings; SENDORA_WERROR (on in CI and
# scripts/test.sh) makes them errors, so someone else's compiler never breaks their build.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow=local -Wno-missing-field-initializers)
if(SENDORA_WERROR)
  add_compile_options(-Werror)
endif()
