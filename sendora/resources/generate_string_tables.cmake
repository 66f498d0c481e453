# Turns the JSON string tables into a C++ source, checked at build time.
#   cmake -DOUTPUT=<file.cpp> -DTABLE_DIR=<folder> -DLANGUAGES=en:ja -P generate_string_tables.cmake
# Each language <lang> is read from <folder>/<lang>.json. The first language is the reference:
# every other one must hold exactly its ids and keys.
cmake_minimum_required(VERSION 3.25)

# Every byte becomes a \xNN escape, so no text can end the literal or merge with what follows.
function(cxx_literal text out)
  string(LENGTH "${text}" length)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "(..)" "\\\\x\\1" escaped "${hex}")
  set(${out} "std::string_view{\"${escaped}\", ${length}}" PARENT_SCOPE)
endfunction()

# Reads one section ("strings" or "dialogs") into <prefix>_keys and <prefix>_<key> variables.
function(read_section json file section prefix)
  string(JSON count ERROR_VARIABLE error LENGTH "${json}" ${section})
  if(error)
    message(FATAL_ERROR "${file}: section \"${section}\" missing or malformed: ${error}")
  endif()
  set(keys "")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON key MEMBER "${json}" ${section} ${i})
      string(JSON type TYPE "${json}" ${section} "${key}")
      if(NOT type STREQUAL "STRING")
        message(FATAL_ERROR "${file}: ${section}/${key} is not a string")
      endif()
      string(JSON value GET "${json}" ${section} "${key}")
      if(value STREQUAL "")
        message(FATAL_ERROR "${file}: ${section}/${key} is empty")
      endif()
      if(section STREQUAL "strings" AND NOT key MATCHES "^[1-9][0-9]*$")
        message(FATAL_ERROR "${file}: string id \"${key}\" is not a number")
      endif()
      if(key IN_LIST keys)
        message(FATAL_ERROR "${file}: ${section}/${key} appears twice")
      endif()
      list(APPEND keys "${key}")
      set(${prefix}_${key} "${value}" PARENT_SCOPE)
    endforeach()
  endif()
  set(${prefix}_keys "${keys}" PARENT_SCOPE)
endfunction()

set(body "")
set(languages "")
set(reference_strings "")
set(reference_dialogs "")
string(REPLACE ":" ";" language_list "${LANGUAGES}")
foreach(lang IN LISTS language_list)
  if(NOT lang MATCHES "^[a-z]+$")
    message(FATAL_ERROR "bad language \"${lang}\"")
  endif()
  set(file "${TABLE_DIR}/${lang}.json")
  file(READ "${file}" json)
  string(JSON declared ERROR_VARIABLE error GET "${json}" language)
  if(error OR NOT declared STREQUAL lang)
    message(FATAL_ERROR "${file}: \"language\" must be \"${lang}\"")
  endif()
  read_section("${json}" "${file}" strings s)
  read_section("${json}" "${file}" dialogs d)

  if(languages STREQUAL "")
    set(reference_strings "${s_keys}")
    set(reference_dialogs "${d_keys}")
  else()
    foreach(kind strings dialogs)
      if(kind STREQUAL "strings")
        set(mine "${s_keys}")
        set(wanted "${reference_strings}")
      else()
        set(mine "${d_keys}")
        set(wanted "${reference_dialogs}")
      endif()
      set(missing "${wanted}")
      list(REMOVE_ITEM missing ${mine})
      set(extra "${mine}")
      list(REMOVE_ITEM extra ${wanted})
      if(missing OR extra)
        message(FATAL_ERROR "${file}: ${kind} differ from the reference table "
                            "(missing: ${missing}; extra: ${extra})")
      endif()
    endforeach()
  endif()
  list(APPEND languages ${lang})

  string(APPEND body "const StringEntry k_${lang}Strings[] = {\n")
  foreach(key IN LISTS s_keys)
    cxx_literal("${s_${key}}" literal)
    string(APPEND body "    {${key}u, ${literal}},\n")
  endforeach()
  string(APPEND body "};\n")
  string(APPEND body "const DialogTextEntry k_${lang}Dialogs[] = {\n")
  foreach(key IN LISTS d_keys)
    cxx_literal("${key}" keyLiteral)
    cxx_literal("${d_${key}}" literal)
    string(APPEND body "    {${keyLiteral}, ${literal}},\n")
  endforeach()
  string(APPEND body "};\n\n")
endforeach()

set(tables "")
foreach(lang IN LISTS languages)
  string(APPEND tables "    {\"${lang}\", k_${lang}Strings, k_${lang}Dialogs},\n")
endforeach()

string(CONCAT content
  "// Generated from the JSON string tables by generate_string_tables.cmake. Do not edit.\n"
  "#include \"sendora/resources/string_table_data.h\"\n\n"
  "#include <iterator>\n\n"
  "namespace sendora::detail {\n"
  "namespace {\n\n"
  "${body}"
  "}  // namespace\n\n"
  "const LanguageTable kLanguageTables[] = {\n"
  "${tables}"
  "};\n"
  "const std::size_t kLanguageTableCount = std::size(kLanguageTables);\n\n"
  "}  // namespace sendora::detail\n")
file(WRITE "${OUTPUT}.tmp" "${content}")
# Only touch the output when it changed, so an unchanged table does not rebuild anything.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
